#include "accessibleitem.h"

#include <QtQuick/private/qquickitem_p.h>

AccessibleItem::AccessibleItem(QQuickItem* item)
    : QAccessibleQuickItem(item) {}

QAccessible::State AccessibleItem::state() const {
    QAccessible::State state = QAccessibleQuickItem::state();
    if (!item()->isEnabled()) {
        state.disabled = true;
        state.focusable = false;
    }
    return state;
}

void AccessibleItem::install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&AccessibleItem::create);
}

QAccessibleInterface* AccessibleItem::create(const QString& className, QObject* object) {
    // Asked first with the most derived class's name, so this answers before Qt Quick's own
    // factory does (at "QQuickItem"), whichever was installed first. Pages keep the description
    // Qt Quick Controls gives them.
    Q_UNUSED(className);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || item->inherits("QQuickPage") || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new AccessibleItem(item);
}
