/*
 * Reflects rectangles between panel coordinates and Qt's about the primary screen, and lists the
 * system's screens in panel coordinates. Both directions need the primary screen's geometry in Qt
 * coordinates, which describe() looks up afresh for each screen.
 */
#include "screenspace.h"

#include <QGuiApplication>
#include <QScreen>

namespace ScreenSpace {

QRectF toQt(const QRectF& r, const QRectF& primary) {
    // The panel's top edge becomes Qt's y: on a primary 1080 high at y 0, a rectangle at y 100
    // with height 200 gets 1080 - 300 = 780.
    return QRectF(r.x() + primary.x(), primary.y() + primary.height() - (r.y() + r.height()),
                  r.width(), r.height());
}

QRectF fromQt(const QRectF& r, const QRectF& primary) {
    // The same reflection both ways.
    return QRectF(r.x() - primary.x(), primary.y() + primary.height() - (r.y() + r.height()),
                  r.width(), r.height());
}

QRectF primaryGeometry() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? QRectF(primary->geometry()) : QRectF();
}

std::optional<ScreenDescription> describe(const QScreen* screen) {
    if (!screen)
        return std::nullopt;
    const QRectF primary = primaryGeometry();
    return ScreenDescription{screen->name(), fromQt(screen->geometry(), primary),
                             fromQt(screen->availableGeometry(), primary)};
}

ScreenList screens() {
    ScreenList list;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (const auto main = describe(primary))
        list << *main;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The primary went in first, so it is skipped here rather than listed twice.
        if (screen != primary)
            list << *describe(screen);
    }
    return list;
}

} // namespace ScreenSpace
