#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

class HorizontalOnlyPanel;

// A post card's click-or-drag: a press that moves less than 4 points is a click; a mostly
// sideways drag past 4 points moves the sidebar panel instead (while it allows that), ending
// with the panel's drag-end handling. A vertical drag is left to the list, which scrolls.
class PostCardGestureArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isDraggingWindow READ isDraggingWindow NOTIFY isDraggingWindowChanged)
    Q_PROPERTY(bool pressed READ isPressed NOTIFY pressedChanged)

public:
    static constexpr double clickTolerance = 4;

    explicit PostCardGestureArea(QQuickItem* parent = nullptr);

    bool isDraggingWindow() const { return m_isDraggingWindow; }
    bool isPressed() const { return m_pressPosition.has_value(); }

    // The sidebar panel: the focused window when it is one, else the first among the windows.
    static HorizontalOnlyPanel* plotboardPanel();

signals:
    void clicked();
    void isDraggingWindowChanged();
    void pressedChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    void change(QPointF globalPosition);
    void end(std::optional<QPointF> globalPosition);
    void setDraggingWindow(bool dragging);

    std::optional<QPointF> m_pressPosition; // global, where the gesture began
    std::optional<double> m_startingWindowX;
    std::optional<double> m_startingMouseX;
    bool m_isDraggingWindow = false;
};
