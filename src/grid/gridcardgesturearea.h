#pragma once

#include "gridcontroller.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

// How a grid card takes the pointer. Outside edit mode a click opens the post. In edit mode a
// single click does nothing and a double click opens it; a press that moves 5 points is a drag,
// fed to the controller in the grid's coordinates until release. Double clicks stop here, so
// the panel's own double click (which folds the grid) is not also run.
class GridCardGestureArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(GridController* controller MEMBER m_controller NOTIFY controllerChanged)
    Q_PROPERTY(QString postID MEMBER m_postID NOTIFY postIDChanged)
    Q_PROPERTY(bool editing READ isEditing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(bool pressed READ isPressed NOTIFY pressedChanged)
    Q_PROPERTY(bool dragging READ isDragging NOTIFY draggingChanged)

public:
    static constexpr double dragDistance = 5;
    static constexpr double clickTolerance = 4;

    explicit GridCardGestureArea(QQuickItem* parent = nullptr);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing);
    bool isPressed() const { return m_pressLocation.has_value(); }
    bool isDragging() const { return m_dragging; }

signals:
    void controllerChanged();
    void postIDChanged();
    void editingChanged();
    void pressedChanged();
    void draggingChanged();
    // Open the post.
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    QPointF gridLocation(QPointF scenePosition) const;
    std::optional<qint64> postNumber() const;
    void finish(std::optional<QPointF> location);
    void setDragging(bool dragging);

    QPointer<GridController> m_controller;
    QString m_postID;
    bool m_editing = false;
    bool m_dragging = false;
    std::optional<QPointF> m_pressLocation; // in the grid's coordinates
    QPointF m_lastLocation;
};
