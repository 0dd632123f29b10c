/*
 * Keeps a cell registered with at most one controller at a time, from the moment one is set until
 * it is replaced or the cell is destroyed.
 */
#include "griddroptarget.h"

#include "gridcontroller.h"

GridDropTarget::GridDropTarget(QQuickItem* parent)
    : QQuickItem(parent) {}

GridDropTarget::~GridDropTarget() {
    if (m_controller)
        m_controller->unregisterSlot(this);
}

void GridDropTarget::setController(GridController* controller) {
    if (m_controller == controller)
        return;
    if (m_controller)
        m_controller->unregisterSlot(this);
    m_controller = controller;
    if (controller)
        controller->registerSlot(this);
    emit controllerChanged();
}

std::optional<qint64> GridDropTarget::beforePost() const {
    bool ok = false;
    const qint64 id = m_beforePostID.toLongLong(&ok);
    // Text that does not parse as a number gives nullopt, not post 0.
    return ok ? std::optional<qint64>(id) : std::nullopt;
}
