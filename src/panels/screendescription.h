#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// Panel geometry works in global screen points with the origin at the bottom-left of the primary
// screen and y growing upward. QRectF holds such rectangles: x() is minX, y() is minY, and
// x()+width() and y()+height() are maxX and maxY. The window adapter converts to Qt's top-left
// coordinates in one place (ScreenSpace).
namespace PanelRect {
inline double minX(const QRectF& r) {
    return r.x();
}
inline double maxX(const QRectF& r) {
    return r.x() + r.width();
}
inline double midX(const QRectF& r) {
    return r.x() + r.width() / 2;
}
inline double minY(const QRectF& r) {
    return r.y();
}
inline double maxY(const QRectF& r) {
    return r.y() + r.height();
}
} // namespace PanelRect

// One screen as the panels see it: its whole area and the part not taken by system bars.
struct ScreenDescription {
    QString id;
    QRectF frame;
    QRectF visibleFrame;

    friend bool operator==(const ScreenDescription& a, const ScreenDescription& b) {
        return a.id == b.id;
    }
};

// The system's screens in its order; the first is the main screen.
using ScreenList = QList<ScreenDescription>;

namespace PanelConstants {
constexpr double minimumVisibleSidebarWidth = 64;
constexpr double expandedGridSidebarUnderlap = 20;
constexpr double minimizedSidebarHeight = 88;
constexpr double sidebarWidth = 390;
constexpr double sidebarEdgeMargin = 20;
constexpr double sidebarMinimumWidth = 320;
constexpr double adReadMinimumWidth = 320;
constexpr double adReadMaximumWidth = 680;
constexpr double adReadMinimumHeight = 360;
constexpr double settingsWidth = 290;
constexpr double settingsHeight = 280;
// How long a panel's moves must pause before it is fitted to the screen it came to rest on.
constexpr double screenSettleSeconds = 0.14;
// Where no screen is found.
inline const QRectF fallbackVisibleFrame(0, 0, 1200, 800);
} // namespace PanelConstants
