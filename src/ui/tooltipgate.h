#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// When an item's tooltip may show. Hovering alone is not enough: a press closes the tooltip, and
// so does the item moving or hiding under a pointer that stayed put (a panel that animates, a
// layout that changes), since the tooltip would then point at nothing the user aims at. Either
// way it stays closed until the pointer leaves the item and comes back.
class ToolTipGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY pressedChanged)
    Q_PROPERTY(bool open READ open NOTIFY openChanged)

public:
    static constexpr int positionCheckMs = 100;

    explicit ToolTipGate(QObject* parent = nullptr);

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);
    bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);
    bool pressed() const { return m_pressed; }
    void setPressed(bool pressed);
    bool open() const { return m_open; }

signals:
    void targetChanged();
    void hoveredChanged();
    void pressedChanged();
    void openChanged();

private:
    void update();
    void close();
    void checkPosition();
    QPointF targetPosition() const;

    QPointer<QQuickItem> m_target;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_closedUntilLeave = false;
    bool m_open = false;
    QPointF m_position;
    QTimer m_positionCheck;
};
