#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Ends text editing when the user clicks outside this item (in its window or another one of the
// application) or when its window stops being the active one. It never takes clicks itself.
class EndEditingOnOutsideClick : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit EndEditingOnOutsideClick(QQuickItem* parent = nullptr);
    ~EndEditingOnOutsideClick() override;

    void stopObserving();

signals:
    void endEditing();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startObserving(QQuickWindow* window);

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_activeConnection;
    bool m_observing = false;
};
