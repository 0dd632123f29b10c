#include "horizontalonlypanel.h"

#include "panelgeometry.h"
#include "screenspace.h"

#include <QMouseEvent>

void HorizontalOnlyPanel::setFrameOrigin(QPointF origin) {
    if (!locksVerticalMovement)
        return PlotboardPanel::setFrameOrigin(origin);
    const QRectF current = frame();
    setFrameIgnoringLock(QRectF(
        PanelGeometry::lockedOrigin(origin, current, screenDescription(), ScreenSpace::screens()),
        current.size()));
}

void HorizontalOnlyPanel::setFrame(const QRectF& requested) {
    setFrameIgnoringLock(
        locksVerticalMovement ? PanelGeometry::lockedSidebarFrame(requested, frame()) : requested);
}

void HorizontalOnlyPanel::moveEvent(QMoveEvent* event) {
    PlotboardPanel::moveEvent(event);
    if (locksVerticalMovement && !isApplyingFrame() && frame() != lockedFrame()) {
        const QRectF current = frame();
        const QRectF settled = lockedFrame();
        const QPointF origin = PanelGeometry::lockedOrigin(
            current.topLeft(), settled, screenDescription(), ScreenSpace::screens());
        if (origin != current.topLeft())
            setFrameIgnoringLock(QRectF(origin, current.size()));
    }
}

void AdReadPanel::setFrameOrigin(QPointF origin) {
    if (!locksVerticalMovement)
        return PlotboardPanel::setFrameOrigin(origin);
    const QRectF current = frame();
    setFrameIgnoringLock(QRectF(
        PanelGeometry::lockedOrigin(origin, current, screenDescription(), ScreenSpace::screens()),
        current.size()));
}

void AdReadPanel::setFrame(const QRectF& requested) {
    setFrameIgnoringLock(
        locksVerticalMovement ? PanelGeometry::lockedAdReadFrame(requested, frame()) : requested);
}

void AdReadPanel::moveEvent(QMoveEvent* event) {
    PlotboardPanel::moveEvent(event);
    if (locksVerticalMovement && !isApplyingFrame() && frame() != lockedFrame()) {
        const QRectF current = frame();
        const QPointF origin = PanelGeometry::lockedOrigin(
            current.topLeft(), lockedFrame(), screenDescription(), ScreenSpace::screens());
        if (origin != current.topLeft())
            setFrameIgnoringLock(QRectF(origin, current.size()));
    }
}

bool ExpandedPlotboardPanel::event(QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && onDoubleClick) {
            onDoubleClick();
            return true;
        }
    }
    return PlotboardPanel::event(event);
}
