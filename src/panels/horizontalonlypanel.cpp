/*
 * Applies the vertical lock to frame changes of the sidebar and ad-read panels, and gives the grid
 * panel the double clicks its content leaves over. While locked, a requested origin goes through
 * setLockedFrameOrigin, and a requested frame is first adjusted by PanelGeometry against the
 * current one. moveEvent handles moves that have already happened, by restoring the locked origin
 * after the base class has seen the event.
 */
#include "horizontalonlypanel.h"

#include "panelgeometry.h"

#include <QMouseEvent>

void HorizontalOnlyPanel::setFrameOrigin(QPointF origin) {
    if (!locksVerticalMovement)
        return PlotboardPanel::setFrameOrigin(origin);
    setLockedFrameOrigin(origin);
}

void HorizontalOnlyPanel::setFrame(const QRectF& requested) {
    setFrameIgnoringLock(
        locksVerticalMovement ? PanelGeometry::lockedSidebarFrame(requested, frame()) : requested);
}

void HorizontalOnlyPanel::moveEvent(QMoveEvent* event) {
    PlotboardPanel::moveEvent(event);
    if (locksVerticalMovement)
        restoreLockedOriginAfterMove();
}

void AdReadPanel::setFrameOrigin(QPointF origin) {
    if (!locksVerticalMovement)
        return PlotboardPanel::setFrameOrigin(origin);
    setLockedFrameOrigin(origin);
}

// Same path as the sidebar's, but with lockedAdReadFrame as the rule for what a request may
// change.
void AdReadPanel::setFrame(const QRectF& requested) {
    setFrameIgnoringLock(
        locksVerticalMovement ? PanelGeometry::lockedAdReadFrame(requested, frame()) : requested);
}

void AdReadPanel::moveEvent(QMoveEvent* event) {
    PlotboardPanel::moveEvent(event);
    if (locksVerticalMovement)
        restoreLockedOriginAfterMove();
}

bool ExpandedPlotboardPanel::event(QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && onDoubleClick) {
            // A card in edit mode opens its post on a double click; anywhere else the double
            // click is the panel's.
            mouse->setAccepted(false);
            // The accepted flag was cleared beforehand because events start out accepted; if it is
            // still clear after delivery, nothing in the content took the click.
            PlotboardPanel::event(event);
            if (!mouse->isAccepted())
                onDoubleClick();
            return true;
        }
    }
    return PlotboardPanel::event(event);
}
