/*
 * Turns mouse drags on three kinds of strip into sideways panel movement. A press records the
 * global mouse x and the panel's x, and each move adds the distance travelled since then to that
 * starting x. The sidebar and ad-read strips set the panel's origin themselves with its current y,
 * while the grid strip only passes the x to onHorizontalDrag. Each strip finds its panel by
 * casting window(), so in a window of another type nothing is dragged.
 */
#include "horizontalwindowdragarea.h"

#include "horizontalonlypanel.h"

#include <QCursor>
#include <QMouseEvent>

HorizontalWindowDragArea::HorizontalWindowDragArea(QQuickItem* parent)
    : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
}

// Signals only real changes, so a release followed by the loss of the mouse grab emits
// pressedChanged once.
void HorizontalWindowDragArea::setPressed(bool pressed) {
    if (m_isPressed == pressed)
        return;
    m_isPressed = pressed;
    emit pressedChanged();
}

// The grab can be lost without a release, which would otherwise leave the strip shown as pressed.
void HorizontalWindowDragArea::mouseUngrabEvent() {
    setPressed(false);
}

void HorizontalWindowDragArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Set before the panel is checked, so the strip reads as pressed even while dragging is not
    // allowed.
    setPressed(true);
    auto* panel = qobject_cast<HorizontalOnlyPanel*>(window());
    if (!panel || !panel->allowsHorizontalDragging)
        return;
    // Global coordinates are needed because the panel moves under the pointer, and a position
    // relative to the strip would shift with it.
    m_startingMouseX = event->globalPosition().x();
    m_startingWindowX = panel->frame().x();
    m_isDraggingWindow = false;
}

void HorizontalWindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    auto* panel = qobject_cast<HorizontalOnlyPanel*>(window());
    if (!panel || !panel->allowsHorizontalDragging)
        return;
    // Marks that a move took place, so a plain click does not run onHorizontalDragEnded.
    m_isDraggingWindow = true;
    // Pressed at 500 with the panel at 100, a pointer now at 530 asks for x = 130.
    panel->setFrameOrigin(QPointF(
        m_startingWindowX + event->globalPosition().x() - m_startingMouseX, panel->frame().y()));
}

void HorizontalWindowDragArea::mouseReleaseEvent(QMouseEvent*) {
    setPressed(false);
    auto* panel = qobject_cast<HorizontalOnlyPanel*>(window());
    // allowsHorizontalDragging is not asked again here, so a drag that has begun still reports its
    // end if dragging was disallowed midway.
    if (!m_isDraggingWindow || !panel)
        return;
    m_isDraggingWindow = false;
    if (panel->onHorizontalDragEnded)
        panel->onHorizontalDragEnded();
}

void HorizontalWindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    emit doubleClicked();
}

AdReadHeaderDragArea::AdReadHeaderDragArea(QQuickItem* parent)
    : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
}

void AdReadHeaderDragArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    auto* panel = qobject_cast<AdReadPanel*>(window());
    if (!panel)
        return;
    m_startingMouseX = event->globalPosition().x();
    m_startingWindowX = panel->frame().x();
}

void AdReadHeaderDragArea::mouseMoveEvent(QMouseEvent* event) {
    auto* panel = qobject_cast<AdReadPanel*>(window());
    if (!panel)
        return;
    panel->setFrameOrigin(QPointF(
        m_startingWindowX + event->globalPosition().x() - m_startingMouseX, panel->frame().y()));
}

void AdReadHeaderDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    emit doubleClicked();
}

GridWindowDragArea::GridWindowDragArea(QQuickItem* parent)
    : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::OpenHandCursor);
}

void GridWindowDragArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    auto* panel = qobject_cast<ExpandedPlotboardPanel*>(window());
    if (!panel)
        return;
    m_startingMouseX = event->globalPosition().x();
    m_startingWindowX = panel->frame().x();
}

void GridWindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    auto* panel = qobject_cast<ExpandedPlotboardPanel*>(window());
    // The starting x is empty outside a press that found its panel, so moves without such a press
    // are ignored.
    if (!m_startingMouseX || !panel || !panel->onHorizontalDrag)
        return;
    panel->onHorizontalDrag(m_startingWindowX + event->globalPosition().x() - *m_startingMouseX);
}

void GridWindowDragArea::mouseReleaseEvent(QMouseEvent*) {
    m_startingMouseX.reset();
}
