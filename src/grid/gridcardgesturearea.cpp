/*
 * Turns raw mouse events into a click, a double click or a drag. A press records its start in grid
 * coordinates, moves may promote it to a drag reported to the controller, and release or loss of
 * the grab both go through finish. The recorded press location marks a gesture in progress, and
 * clearing it ends the gesture.
 */
#include "gridcardgesturearea.h"

#include "gridcontroller.h"

#include <QMouseEvent>

#include <cmath>

GridCardGestureArea::GridCardGestureArea(QQuickItem* parent)
    : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
}

void GridCardGestureArea::setEditing(bool editing) {
    if (m_editing == editing)
        return;
    m_editing = editing;
    emit editingChanged();
}

// The grid's coordinates keep the translation independent of the card's own position. Without a
// grid item, scene coordinates are used for start and end alike.
QPointF GridCardGestureArea::gridLocation(QPointF scenePosition) const {
    QQuickItem* grid = m_controller ? m_controller->gridItem() : nullptr;
    return grid ? grid->mapFromScene(scenePosition) : scenePosition;
}

// Text that is not a whole number gives none, and the drag is then not reported.
std::optional<qint64> GridCardGestureArea::postNumber() const {
    bool ok = false;
    const qint64 id = m_postID.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

void GridCardGestureArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    m_pressLocation = gridLocation(event->scenePosition());
    m_lastLocation = *m_pressLocation;
    emit pressedChanged();
}

void GridCardGestureArea::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_pressLocation || !m_editing)
        return;
    m_lastLocation = gridLocation(event->scenePosition());
    const QPointF moved = m_lastLocation - *m_pressLocation;
    // The straight-line distance counts: a move of 3 across and 4 down is exactly 5 and starts the
    // drag. Once started, it goes on even if the pointer returns to its start.
    if (!m_dragging && std::hypot(moved.x(), moved.y()) >= dragDistance) {
        setDragging(true);
        setKeepMouseGrab(true); // the list must not scroll instead
    }
    if (m_dragging && m_controller)
        if (const auto id = postNumber())
            m_controller->dragChanged(*id, m_lastLocation, QSizeF(moved.x(), moved.y()));
}

void GridCardGestureArea::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    finish(gridLocation(event->scenePosition()));
}

void GridCardGestureArea::mouseUngrabEvent() {
    // The pointer was taken away mid-gesture: a drag ends where it was last seen, nothing opens.
    if (m_dragging)
        finish(m_lastLocation);
    else
        finish(std::nullopt);
}

void GridCardGestureArea::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (m_editing)
        emit activated();
}

void GridCardGestureArea::finish(std::optional<QPointF> location) {
    // An ungrab that comes after the release finds no press and does nothing, so a gesture cannot
    // end twice.
    if (!m_pressLocation)
        return;
    const QPointF start = *m_pressLocation;
    // Read before setDragging clears it, as the choice between drop and click below depends on it.
    const bool wasDragging = m_dragging;
    m_pressLocation.reset();
    setDragging(false);
    setKeepMouseGrab(false);
    emit pressedChanged();
    if (wasDragging) {
        const QPointF end = location.value_or(m_lastLocation);
        if (m_controller)
            if (const auto id = postNumber())
                m_controller->dragEnded(*id, end, QSizeF(end.x() - start.x(), end.y() - start.y()));
        return;
    }
    // The distance must stay below 4: an offset of 3 and 2 is about 3.6 and opens the post, while
    // 4 straight across does not. A lost grab has no location, so it cannot count as a click.
    if (!m_editing && location &&
        std::hypot(location->x() - start.x(), location->y() - start.y()) < clickTolerance)
        emit activated();
}

void GridCardGestureArea::setDragging(bool dragging) {
    if (m_dragging == dragging)
        return;
    m_dragging = dragging;
    emit draggingChanged();
}
