/*
 * Shows QML in a frameless window and converts between Qt's geometry and panel coordinates. Frames
 * the panel sets itself all go through setFrameIgnoringLock, which records the result as the
 * settled frame. The resize handler and the move lock compare the present geometry with that
 * record to recognise changes made by the user or the system, then accept or correct them.
 */
#include "plotboardpanel.h"

#include "panelgeometry.h"
#include "screenspace.h"

#include <QResizeEvent>
#include <QScreen>

PlotboardPanel::PlotboardPanel(QQmlEngine* engine, Kind kind, QWindow* parent)
    : QQuickView(engine, parent) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (kind == Kind::nonActivating)
        flags |= Qt::WindowDoesNotAcceptFocus;
    setFlags(flags);
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
}

QRectF PlotboardPanel::frame() const {
    return ScreenSpace::fromQt(QRectF(geometry()), ScreenSpace::primaryGeometry());
}

void PlotboardPanel::setFrameIgnoringLock(const QRectF& frame) {
    const QRectF qt = ScreenSpace::toQt(frame, ScreenSpace::primaryGeometry());
    // Resize events delivered inside setGeometry see this flag and leave the frame alone.
    m_applying = true;
    setGeometry(QRect(qRound(qt.x()), qRound(qt.y()), qRound(qt.width()), qRound(qt.height())));
    m_applying = false;
    // Read back after rounding to whole pixels, so that a late event for this frame compares
    // equal.
    m_settledFrame = this->frame();
}

void PlotboardPanel::setFrame(const QRectF& frame) {
    setFrameIgnoringLock(frame);
}

void PlotboardPanel::setFrameOrigin(QPointF origin) {
    setFrameIgnoringLock(QRectF(origin, frame().size()));
}

std::optional<ScreenDescription> PlotboardPanel::screenDescription() const {
    return ScreenSpace::describe(screen());
}

void PlotboardPanel::resizeEvent(QResizeEvent* event) {
    QQuickView::resizeEvent(event);
    // Window-system events arrive late, also for frames the panel set itself: judge by the
    // geometry the panel has now, not by the event.
    const QRectF current = frame();
    if (m_applying || current == m_settledFrame)
        return;
    // Without a rule, the new frame simply becomes the settled one.
    if (!willResize) {
        m_settledFrame = current;
        return;
    }
    // A resize the panel did not make (the user, or the system): only what the rule allows
    // stays, and the bottom stays where it was.
    const QSizeF allowed = willResize(current.size());
    // Before a first frame has settled, the current bottom edge is used.
    const QRectF wanted(current.x(), m_settledFrame.isValid() ? m_settledFrame.y() : current.y(),
                        allowed.width(), allowed.height());
    if (wanted != current)
        setFrameIgnoringLock(wanted);
    else
        m_settledFrame = current;
}

void PlotboardPanel::closeEvent(QCloseEvent* event) {
    QQuickView::closeEvent(event);
    // An empty std::function would throw if called.
    if (windowWillClose)
        windowWillClose();
}

void PlotboardPanel::setLockedFrameOrigin(QPointF origin) {
    const QRectF current = frame();
    setFrameIgnoringLock(QRectF(
        PanelGeometry::lockedOrigin(origin, current, screenDescription(), ScreenSpace::screens()),
        current.size()));
}

void PlotboardPanel::restoreLockedOriginAfterMove() {
    // Does nothing during the panel's own changes or when the frame has not moved.
    if (isApplyingFrame() || frame() == lockedFrame())
        return;
    const QRectF current = frame();
    // Takes y and the limiting width from the settled frame, but x from where the window is now,
    // so a sideways move within the limits stands.
    const QPointF origin = PanelGeometry::lockedOrigin(current.topLeft(), lockedFrame(),
                                                       screenDescription(), ScreenSpace::screens());
    if (origin != current.topLeft())
        setFrameIgnoringLock(QRectF(origin, current.size()));
}
