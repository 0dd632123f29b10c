#pragma once

#include "gridcontroller.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

// A cell of the grid that a dragged card can be dropped on: in front of `beforePostID`, or at the
// end of the section when that is empty. It reports itself to the grid's controller, which
// measures it when a drag needs the slots; `bandIndex` and `cellIndex` give the grid's order.
class GridDropTarget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        GridController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QString sectionID MEMBER m_sectionID NOTIFY slotChanged)
    Q_PROPERTY(QString beforePostID MEMBER m_beforePostID NOTIFY slotChanged)
    Q_PROPERTY(int bandIndex MEMBER m_bandIndex NOTIFY slotChanged)
    Q_PROPERTY(int cellIndex MEMBER m_cellIndex NOTIFY slotChanged)

public:
    explicit GridDropTarget(QQuickItem* parent = nullptr);
    ~GridDropTarget() override;

    GridController* controller() const { return m_controller; }
    void setController(GridController* controller);
    const QString& sectionID() const { return m_sectionID; }
    std::optional<qint64> beforePost() const;
    int bandIndex() const { return m_bandIndex; }
    int cellIndex() const { return m_cellIndex; }

signals:
    void controllerChanged();
    void slotChanged();

private:
    QPointer<GridController> m_controller;
    QString m_sectionID;
    QString m_beforePostID; // "" for the end of the section
    int m_bandIndex = 0;
    int m_cellIndex = 0;
};
