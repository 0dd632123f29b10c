#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>

class QTimer;
struct pg_conn;

// Hears the change notifications of a PostgreSQL database (LISTEN plotboard_changes; the change
// log's triggers notify with each change's sequence when the writing transaction commits), so a
// write through any server on the database reaches this server's realtime subscribers. A
// connection of libpq's own, made and read on the event loop without blocking it; when it cannot
// be made or is lost it is tried again every second, and `listening` runs once it listens, as
// changes may have been missed meanwhile.
class ChangeListener : public QObject {
    Q_OBJECT

public:
    // `address` is the database's postgresql:// address (a secret: never shown).
    // `changed` runs for each batch of notifications; `listening` each time it listens (anew).
    ChangeListener(QString address, std::function<void()> changed, std::function<void()> listening,
                   QObject* parent = nullptr);
    ~ChangeListener() override;

private:
    enum class State { connecting, subscribing, listening };

    void connectNow();
    void watch(QSocketNotifier::Type type);
    void dropNotifier();
    void socketReady();
    void continueConnecting();
    void sendSubscription();
    void readSubscription();
    void readNotifications();
    // Gives up this connection and tries again after a while.
    void failed(const char* what);

    QString m_address;
    std::function<void()> m_changed;
    std::function<void()> m_listening;
    pg_conn* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
    State m_state = State::connecting;
    bool m_subscribed = false; // the LISTEN was accepted
};
