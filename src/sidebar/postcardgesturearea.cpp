/*
 * Sorts one left-button gesture into a click, a sideways window drag or neither. Press and move
 * events feed change(), which may start the drag and move the panel; release and ungrab feed
 * end(), which resets everything and then reports the outcome. The stored press position marks a
 * gesture as under way, and both methods do nothing without it.
 */
#include "postcardgesturearea.h"

#include "horizontalonlypanel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>

#include <cmath>

PostCardGestureArea::PostCardGestureArea(QQuickItem* parent)
    : QQuickItem(parent) {
    // A QQuickItem accepts no mouse buttons by default, so without this no press would arrive.
    setAcceptedMouseButtons(Qt::LeftButton);
}

HorizontalOnlyPanel* PostCardGestureArea::plotboardPanel() {
    if (auto* focused = qobject_cast<HorizontalOnlyPanel*>(QGuiApplication::focusWindow()))
        return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* panel = qobject_cast<HorizontalOnlyPanel*>(window))
            return panel;
    return nullptr;
}

void PostCardGestureArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    m_pressPosition = event->globalPosition();
    emit pressedChanged();
    change(event->globalPosition());
}

void PostCardGestureArea::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    change(event->globalPosition());
}

void PostCardGestureArea::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    end(event->globalPosition());
}

void PostCardGestureArea::mouseUngrabEvent() {
    // The list took the gesture over (a vertical scroll): no click.
    end(std::nullopt);
}

void PostCardGestureArea::change(QPointF globalPosition) {
    if (!m_pressPosition)
        return;
    HorizontalOnlyPanel* panel = plotboardPanel();
    if (!panel || !panel->allowsHorizontalDragging)
        return;
    // Taken once per gesture, normally during the press itself. Global coordinates are needed
    // because the item moves along with the window.
    if (!m_startingMouseX) {
        m_startingMouseX = globalPosition.x();
        m_startingWindowX = panel->frame().x();
    }
    const QPointF translation = globalPosition - *m_pressPosition;
    // Moving 6 right and 3 down starts a drag; 6 right and 8 down does not. Once started, it lasts
    // until end(), even if the pointer comes back within the tolerance.
    if (!m_isDraggingWindow && std::abs(translation.x()) > clickTolerance &&
        std::abs(translation.x()) > std::abs(translation.y())) {
        setDraggingWindow(true);
        setKeepMouseGrab(true); // the list must not take a sideways drag over
    }
    // With the window at 100 and the mouse first at 500, a move to 530 puts the window at 130; its
    // y stays as it is.
    if (m_isDraggingWindow && m_startingWindowX && m_startingMouseX)
        panel->setFrameOrigin(QPointF(*m_startingWindowX + globalPosition.x() - *m_startingMouseX,
                                      panel->frame().y()));
}

void PostCardGestureArea::end(std::optional<QPointF> globalPosition) {
    if (!m_pressPosition)
        return;
    const QPointF start = *m_pressPosition;
    const bool wasDragging = m_isDraggingWindow;
    // Cleared before any signal goes out, so an ungrab that follows the release finds no press and
    // cannot end the gesture twice.
    m_pressPosition.reset();
    m_startingWindowX.reset();
    m_startingMouseX.reset();
    setDraggingWindow(false);
    setKeepMouseGrab(false);
    emit pressedChanged();
    if (wasDragging) {
        if (HorizontalOnlyPanel* panel = plotboardPanel(); panel && panel->onHorizontalDragEnded)
            panel->onHorizontalDragEnded();
        return;
    }
    // An offset of (3, 2) is about 3.6 and clicks; (3, 3) is about 4.2 and does nothing, being too
    // far for a click and too short for a drag.
    if (globalPosition && std::hypot(globalPosition->x() - start.x(),
                                     globalPosition->y() - start.y()) < clickTolerance)
        emit clicked();
}

void PostCardGestureArea::setDraggingWindow(bool dragging) {
    if (m_isDraggingWindow == dragging)
        return;
    m_isDraggingWindow = dragging;
    emit isDraggingWindowChanged();
}
