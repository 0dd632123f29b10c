#pragma once

#include <QtQuick/private/qaccessiblequickitem_p.h>

// What assistive technology is told about an item of the views. Qt Quick's own description
// reports every item as enabled; this one adds the item's real state, so a screen reader says
// "dimmed" for "Add Post" with an empty field or Expand on a minimised sidebar.
class AccessibleItem : public QAccessibleQuickItem {
public:
    explicit AccessibleItem(QQuickItem* item);

    QAccessible::State state() const override;

    // Makes every accessible item of the views described by this class. Call once the
    // application exists; later calls do nothing.
    static void install();

private:
    static QAccessibleInterface* create(const QString& className, QObject* object);
};
