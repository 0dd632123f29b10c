#include "changelistener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <libpq-fe.h>
#include <memory>

namespace {

constexpr int retryMs = 1000;

} // namespace

ChangeListener::ChangeListener(QString address, std::function<void()> changed, QObject* parent)
    : QObject(parent)
    , m_address(std::move(address))
    , m_changed(std::move(changed))
    , m_retry(new QTimer(this)) {
    m_retry->setSingleShot(true);
    m_retry->setInterval(retryMs);
    connect(m_retry, &QTimer::timeout, this, &ChangeListener::connectNow);
    connectNow();
}

ChangeListener::~ChangeListener() {
    delete m_notifier;
    if (m_connection)
        PQfinish(m_connection);
}

void ChangeListener::connectNow() {
    PGconn* connection = PQconnectdb(m_address.toUtf8().constData());
    bool ready = PQstatus(connection) == CONNECTION_OK;
    if (ready) {
        std::unique_ptr<PGresult, decltype(&PQclear)> listen(
            PQexec(connection, "LISTEN plotboard_changes"), &PQclear);
        ready = PQresultStatus(listen.get()) == PGRES_COMMAND_OK &&
                PQsetnonblocking(connection, 1) == 0;
    }
    if (!ready) {
        // libpq's message names the host, never the password.
        qWarning("plotboard-server: cannot listen for the database's changes: %s",
                 PQerrorMessage(connection));
        PQfinish(connection);
        m_retry->start();
        return;
    }
    m_connection = connection;
    m_notifier = new QSocketNotifier(PQsocket(connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChangeListener::readNotifications);
    // Whatever was written while nobody listened is read from the log now.
    m_changed();
}

void ChangeListener::readNotifications() {
    if (!PQconsumeInput(m_connection)) {
        lost();
        return;
    }
    bool any = false;
    while (PGnotify* notification = PQnotifies(m_connection)) {
        any = true;
        PQfreemem(notification);
    }
    if (PQstatus(m_connection) != CONNECTION_OK) {
        lost();
        return;
    }
    if (any)
        m_changed();
}

void ChangeListener::lost() {
    qWarning("plotboard-server: lost the database's change notifications: %s",
             PQerrorMessage(m_connection));
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    PQfinish(m_connection);
    m_connection = nullptr;
    m_retry->start();
}
