#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;
class QTimer;
struct pg_conn;

// Hears the change notifications of a PostgreSQL database (LISTEN plotboard_changes; the change
// log's triggers notify with each change's sequence when the writing transaction commits), so a
// write through any server on the database reaches this server's realtime subscribers. A
// connection of libpq's own, on the event loop; when it is lost it is made again, and the
// callback runs once it is back, as changes may have been missed meanwhile.
class ChangeListener : public QObject {
    Q_OBJECT

public:
    // `address` is the database's postgresql:// address (a secret: never shown).
    ChangeListener(QString address, std::function<void()> changed, QObject* parent = nullptr);
    ~ChangeListener() override;

private:
    void connectNow();
    void readNotifications();
    void lost();

    QString m_address;
    std::function<void()> m_changed;
    pg_conn* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
};
