/*
 * Decides whether a tooltip may be open from hover, press and the target's visibility and
 * position. Every change ends in update(), which alone sets m_open and runs the position timer
 * while open. close() also sets a latch that keeps the tooltip shut until the hover ends.
 */
#include "tooltipgate.h"

#include <QQuickWindow>

ToolTipGate::ToolTipGate(QObject* parent)
    : QObject(parent) {
    m_positionCheck.setInterval(positionCheckMs);
    connect(&m_positionCheck, &QTimer::timeout, this, &ToolTipGate::checkPosition);
}

void ToolTipGate::setTarget(QQuickItem* target) {
    if (m_target == target)
        return;
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    if (target)
        connect(target, &QQuickItem::visibleChanged, this, [this] {
            if (m_target && !m_target->isVisible())
                close();
        });
    emit targetChanged();
    update();
}

void ToolTipGate::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (!hovered)
        m_closedUntilLeave = false;
    emit hoveredChanged();
    update();
}

void ToolTipGate::setPressed(bool pressed) {
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    emit pressedChanged();
    if (pressed)
        close();
}

// The latch is set only under the pointer; a press without hover must not block the next hover.
void ToolTipGate::close() {
    if (m_hovered)
        m_closedUntilLeave = true;
    update();
}

QPointF ToolTipGate::targetPosition() const {
    if (!m_target)
        return {};
    const QPointF inWindow = m_target->mapToScene(QPointF(0, 0));
    const QQuickWindow* window = m_target->window();
    // Adding the window's position makes a moved window count as a moved target.
    return window ? inWindow + QPointF(window->position()) : inWindow;
}

void ToolTipGate::update() {
    const bool open = m_hovered && !m_closedUntilLeave && m_target && m_target->isVisible();
    if (open && !m_open) {
        // Taken once, on opening, so a slow drift adds up until it passes half a pixel.
        m_position = targetPosition();
        m_positionCheck.start();
    } else if (!open) {
        m_positionCheck.stop();
    }
    if (m_open == open)
        return;
    m_open = open;
    emit openChanged();
}

void ToolTipGate::checkPosition() {
    const QPointF now = targetPosition();
    if (std::abs(now.x() - m_position.x()) > 0.5 || std::abs(now.y() - m_position.y()) > 0.5)
        close();
}
