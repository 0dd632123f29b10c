/*
 * Keeps a libpq connection subscribed to plotboard_changes, driven by socket readiness on the Qt
 * event loop. Each wake-up goes through socketReady to the step for the current state: connecting,
 * then subscribing, then listening. One notifier at a time watches the socket, in the direction
 * libpq is waiting for. Errors end in failed, which drops the connection and starts the timer that
 * leads back to connectNow.
 */
#include "changelistener.h"

#include <QTimer>

#include <libpq-fe.h>

namespace {

constexpr int retryMs = 1000;

} // namespace

ChangeListener::ChangeListener(QString address, std::function<void()> changed,
                               std::function<void()> listening, QObject* parent)
    : QObject(parent)
    , m_address(std::move(address))
    , m_changed(std::move(changed))
    , m_listening(std::move(listening))
    , m_retry(new QTimer(this)) {
    m_retry->setSingleShot(true);
    m_retry->setInterval(retryMs);
    connect(m_retry, &QTimer::timeout, this, &ChangeListener::connectNow);
    // The timer has to exist by now, since a connection that fails at once already starts it.
    connectNow();
}

ChangeListener::~ChangeListener() {
    // The notifier goes before PQfinish closes the socket, so it never watches a closed
    // descriptor.
    delete m_notifier;
    if (m_connection)
        PQfinish(m_connection);
}

void ChangeListener::connectNow() {
    // Connected step by step as the socket is ready, so a database that is slow to answer (or
    // away) never holds up the server's requests.
    m_connection = PQconnectStart(m_address.toUtf8().constData());
    // Even a bad connection object has to be released with PQfinish, which failed does; a null one
    // means libpq had no memory for it.
    if (!m_connection || PQstatus(m_connection) == CONNECTION_BAD) {
        failed("cannot listen for the database's changes");
        return;
    }
    m_state = State::connecting;
    watch(QSocketNotifier::Write); // as libpq asks after PQconnectStart
}

// The socket is asked for anew each time, because libpq may change it while connecting.
void ChangeListener::watch(QSocketNotifier::Type type) {
    dropNotifier();
    m_notifier = new QSocketNotifier(PQsocket(m_connection), type, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChangeListener::socketReady);
}

void ChangeListener::dropNotifier() {
    if (!m_notifier)
        return;
    m_notifier->setEnabled(false);
    // Deletion is deferred because this usually runs inside the notifier's own activated signal.
    m_notifier->deleteLater();
    m_notifier = nullptr;
}

void ChangeListener::socketReady() {
    switch (m_state) {
    case State::connecting:
        continueConnecting();
        return;
    case State::subscribing:
        if (m_notifier->type() == QSocketNotifier::Write)
            sendSubscription();
        else
            readSubscription();
        return;
    case State::listening:
        readNotifications();
        return;
    }
}

void ChangeListener::continueConnecting() {
    switch (PQconnectPoll(m_connection)) {
    case PGRES_POLLING_READING:
        watch(QSocketNotifier::Read);
        return;
    case PGRES_POLLING_WRITING:
        watch(QSocketNotifier::Write);
        return;
    case PGRES_POLLING_OK:
        break;
    default:
        failed("cannot listen for the database's changes");
        return;
    }
    // In nonblocking mode PQsendQuery queues what the socket does not take, and PQflush sends the
    // rest later.
    if (PQsetnonblocking(m_connection, 1) != 0 ||
        !PQsendQuery(m_connection, "LISTEN plotboard_changes")) {
        failed("cannot listen for the database's changes");
        return;
    }
    m_state = State::subscribing;
    m_subscribed = false;
    sendSubscription();
}

void ChangeListener::sendSubscription() {
    const int flushed = PQflush(m_connection);
    if (flushed < 0) {
        failed("cannot listen for the database's changes");
        return;
    }
    // The rest of the LISTEN goes once the socket takes it; then its answer is awaited.
    watch(flushed == 1 ? QSocketNotifier::Write : QSocketNotifier::Read);
}

void ChangeListener::readSubscription() {
    if (!PQconsumeInput(m_connection)) {
        failed("cannot listen for the database's changes");
        return;
    }
    // LISTEN gives one result and then null, which marks the end of the command. If libpq is still
    // busy, the loop ends and the next readable event continues here. The Read notifier already in
    // place then serves the listening state too.
    while (!PQisBusy(m_connection)) {
        PGresult* result = PQgetResult(m_connection);
        if (!result) {
            if (!m_subscribed) {
                failed("cannot listen for the database's changes");
                return;
            }
            m_state = State::listening;
            // Whatever was written while nobody listened is read from the log now.
            m_listening();
            return;
        }
        m_subscribed = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
}

void ChangeListener::readNotifications() {
    if (!PQconsumeInput(m_connection)) {
        failed("lost the database's change notifications");
        return;
    }
    bool any = false;
    // The queue is emptied on each wake-up, so ten waiting notifications cause one m_changed call.
    // Their payloads are not used.
    while (PGnotify* notification = PQnotifies(m_connection)) {
        any = true;
        PQfreemem(notification);
    }
    if (PQstatus(m_connection) != CONNECTION_OK) {
        failed("lost the database's change notifications");
        return;
    }
    if (any)
        m_changed();
}

// The error text belongs to the connection and must be read before PQfinish. Callers return
// straight afterwards, as m_connection is then null.
void ChangeListener::failed(const char* what) {
    // libpq's message names the host, never the password.
    qWarning("plotboard-server: %s: %s", what,
             m_connection ? PQerrorMessage(m_connection) : "out of memory");
    dropNotifier();
    if (m_connection)
        PQfinish(m_connection);
    m_connection = nullptr;
    m_retry->start();
}
