/*
 * Filters the whole application's events and emits endEditing when a left or right press lands
 * outside this item, or when its window goes inactive. Entering a window starts the watch and
 * leaving it stops it, so the filter and the activeChanged connection last only while the item is
 * in a window. The filter returns false on every path, so a press still reaches its target.
 */
#include "endeditingonoutsideclick.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>

EndEditingOnOutsideClick::EndEditingOnOutsideClick(QQuickItem* parent)
    : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
}

EndEditingOnOutsideClick::~EndEditingOnOutsideClick() {
    stopObserving();
}

void EndEditingOnOutsideClick::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        // A move from one window straight to another is a single change, so the old window's
        // connection has to be dropped before the new one is made.
        stopObserving();
        if (value.window)
            startObserving(value.window);
    }
}

void EndEditingOnOutsideClick::startObserving(QQuickWindow* window) {
    m_window = window;
    qApp->installEventFilter(this);
    m_observing = true;
    m_activeConnection = connect(window, &QWindow::activeChanged, this, [this] {
        if (m_window && !m_window->isActive())
            emit endEditing();
    });
}

void EndEditingOnOutsideClick::stopObserving() {
    // qApp is null once the application object is gone, which an item destroyed late can meet.
    if (m_observing && qApp)
        qApp->removeEventFilter(this);
    m_observing = false;
    disconnect(m_activeConnection);
    m_window.clear();
}

bool EndEditingOnOutsideClick::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    // Only the window's own press, not the same press again as it travels to items.
    auto* pressedWindow = qobject_cast<QWindow*>(watched);
    if (!pressedWindow)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
        return false;
    // A press in another window is outside whatever its position, which is relative to that window
    // and could not be mapped into this item.
    if (pressedWindow != m_window) {
        emit endEditing();
        return false;
    }
    const QPointF local = mapFromScene(mouse->scenePosition());
    if (!boundingRect().contains(local))
        emit endEditing();
    return false;
}
