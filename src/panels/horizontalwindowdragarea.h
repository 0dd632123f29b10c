#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A strip of the sidebar that drags the whole panel sideways (only while the panel allows it) and
// reports a double-click. The drag ends with the panel's onHorizontalDragEnded.
class HorizontalWindowDragArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool pressed READ isPressed NOTIFY pressedChanged)

public:
    explicit HorizontalWindowDragArea(QQuickItem* parent = nullptr);

    bool isPressed() const { return m_isPressed; }

signals:
    void doubleClicked();
    void pressedChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    void setPressed(bool pressed);

    double m_startingMouseX = 0;
    double m_startingWindowX = 0;
    bool m_isDraggingWindow = false;
    bool m_isPressed = false;
};

// The ad-read panel's header: drags the panel sideways; a double-click is reported.
class AdReadHeaderDragArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AdReadHeaderDragArea(QQuickItem* parent = nullptr);

signals:
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    double m_startingMouseX = 0;
    double m_startingWindowX = 0;
};

// The grid's toolbar strip: reports where the user drags the grid's left edge.
class GridWindowDragArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit GridWindowDragArea(QQuickItem* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<double> m_startingMouseX;
    double m_startingWindowX = 0;
};
