/*
 * Keeps a web socket to the backend open, joins one topic on it and passes table changes on as
 * signals, falling back to a polling status whenever the socket is not joined. start() leads to
 * connectSocket(); received() handles the join's answer and the changes, keepAlive() watches for
 * silence, and dropped() plans the next attempt through reconnectLater(). m_token covers the whole
 * run from start() to stop(), m_connection a single socket, and m_generation lets late callbacks
 * and resumed coroutines tell whether their socket is still the current one.
 */
#include "changefeed.h"

#include "changefeedmessage.h"

#include <QWebSocket>

namespace {

const QString topic = QStringLiteral("realtime:plotboard");
const QString meanwhile = QStringLiteral(" Meanwhile the board refreshes every few seconds.");

// Gives true only when the full time passed. Any exception from the sleep counts as a
// cancellation, so the callers just return. The token is taken by value because the coroutine
// outlives the call that started it.
QCoro::Task<bool> sleepUnlessCancelled(Clock* clock, qint64 ms, CancellationToken token) {
    try {
        co_await clock->sleep(ms, token);
    } catch (...) {
        co_return false;
    }
    co_return !token.isCancelled();
}

} // namespace

ChangeFeed::ChangeFeed(Clock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

ChangeFeed::~ChangeFeed() {
    m_token.cancel();
    m_connection.cancel();
    if (m_socket) {
        // Disconnecting comes first: aborting can emit signals, and dropped() must not run on an
        // object that is being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void ChangeFeed::start(const QString& projectURL, const QString& key) {
    stop();
    m_url = ChangeFeedMessage::socketURL(projectURL, key);
    m_key = key;
    m_failures = 0;
    m_everJoined = false;
    // A cancelled token cannot be set back, so each run gets a new one. Coroutines of the previous
    // run hold the old token and end with it.
    m_token = CancellationToken();
    if (!m_url.isValid()) {
        setState(false, QStringLiteral("Polling: the backend’s address offers no live updates.") +
                            meanwhile);
        return;
    }
    connectSocket();
}

void ChangeFeed::stop() {
    m_token.cancel();
    m_connection.cancel();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    setState(false, QStringLiteral("Polling: live updates are off.") + meanwhile);
}

void ChangeFeed::connectSocket() {
    if (m_token.isCancelled())
        return;
    // This ends the keepAlive() of the previous socket, and the new generation makes it give up
    // even if its sleep had already finished.
    m_connection.cancel();
    m_connection = CancellationToken();
    ++m_generation;
    m_heartbeatOwed = false;
    m_joinRef.clear();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Only protocol messages come this way; a flood is the server's fault, not news.
    socket->setMaxAllowedIncomingMessageSize(4 * 1024 * 1024);
    m_socket = socket;
    connect(socket, &QWebSocket::connected, this, [this] {
        // The reference is remembered so that received() can tell the answer to the join from the
        // answer to a heartbeat.
        m_joinRef = nextRef();
        m_socket->sendTextMessage(
            QString::fromUtf8(ChangeFeedMessage::join(topic, m_joinRef, m_key)));
    });
    connect(socket, &QWebSocket::textMessageReceived, this, &ChangeFeed::received);
    // A refused upgrade ends in an error without a disconnection; a dropped socket in both.
    connect(socket, &QWebSocket::disconnected, this, &ChangeFeed::dropped);
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket] {
                if (socket->state() == QAbstractSocket::UnconnectedState)
                    dropped();
            });
    // Once a join has succeeded, later attempts leave the status about the interruption standing
    // instead of replacing it at each try.
    if (!m_everJoined)
        setState(false, QStringLiteral("Connecting to live updates…") + meanwhile);
    socket->open(m_url);
    keepAlive(m_connection, m_generation);
}

void ChangeFeed::received(const QString& text) {
    const std::optional<ChangeFeedMessage::Incoming> message =
        ChangeFeedMessage::read(text.toUtf8());
    if (!message)
        return;
    using Kind = ChangeFeedMessage::Incoming::Kind;
    switch (message->kind) {
    case Kind::reply:
        if (!m_joinRef.isEmpty() && message->ref == m_joinRef) {
            // With the join answered the reference is cleared, so every later reply on this socket
            // counts as a heartbeat's.
            m_joinRef.clear();
            if (!message->ok) {
                // Asking again soon would be refused again; wait the longest pause.
                m_failures = int(reconnectPausesMs.size()) - 1;
                setState(false,
                         QStringLiteral("Polling: the backend refused live updates (%1).")
                                 .arg(message->reason.isEmpty() ? QStringLiteral("no reason given")
                                                                : message->reason.left(200)) +
                             meanwhile);
                // The close comes back through dropped(), which reads the failure count set above
                // and so takes the longest pause.
                m_socket->close();
                return;
            }
            m_failures = 0;
            const bool again = m_everJoined;
            m_everJoined = true;
            setState(true, QStringLiteral("Live: changes made in other copies show here at once."));
            // Changes made while the socket was down were not announced here, so listeners are
            // told of every join after the first one since start().
            if (again)
                emit rejoined();
        } else {
            m_heartbeatOwed = false;
        }
        break;
    case Kind::change:
        emit tableChanged(message->table);
        break;
    case Kind::closed:
        if (m_socket)
            m_socket->close();
        break;
    case Kind::other:
        break;
    }
}

void ChangeFeed::dropped() {
    // One lost socket can report both an error and a disconnection. Only the first report for a
    // generation counts; otherwise two reconnections would be planned.
    if (m_token.isCancelled() || m_droppedGeneration == m_generation)
        return;
    m_droppedGeneration = m_generation;
    m_connection.cancel();
    // The first failure waits the first pause in the table, the second the next, and from the last
    // entry on the pause stays the same. A successful join starts again from the first.
    const qint64 pause =
        reconnectPausesMs[std::min<size_t>(size_t(m_failures), reconnectPausesMs.size() - 1)];
    ++m_failures;
    if (m_live || m_everJoined)
        setState(false, QStringLiteral("Polling: live updates were interrupted; reconnecting.") +
                            meanwhile);
    else if (!m_statusText.startsWith(u"Polling: the backend refused"))
        setState(false,
                 QStringLiteral("Polling: this backend offers no live updates.") + meanwhile);
    reconnectLater(m_token, pause);
}

void ChangeFeed::setState(bool live, const QString& statusText) {
    if (m_live == live && m_statusText == statusText)
        return;
    m_live = live;
    m_statusText = statusText;
    emit stateChanged();
}

QCoro::Task<> ChangeFeed::keepAlive(CancellationToken token, quint64 generation) {
    // The feed may be deleted during a sleep, so after each wait this pointer is checked before
    // any member is touched.
    const QPointer<ChangeFeed> self(this);
    // The join must be answered in time, and then every heartbeat before the next.
    if (!co_await sleepUnlessCancelled(m_clock, joinTimeoutMs, token))
        co_return;
    if (!self || m_generation != generation)
        co_return;
    if (!m_live && m_socket) {
        m_socket->abort();
        co_return;
    }
    for (;;) {
        if (!self || m_generation != generation || !m_socket)
            co_return;
        // The flag was set when the previous heartbeat went out and is cleared by its reply. If it
        // is still set one period later, nothing came back in that time.
        if (m_heartbeatOwed) {
            m_socket->abort(); // the server stopped answering: start over
            co_return;
        }
        m_heartbeatOwed = true;
        m_socket->sendTextMessage(QString::fromUtf8(ChangeFeedMessage::heartbeat(nextRef())));
        Clock* const clock = m_clock;
        if (!co_await sleepUnlessCancelled(clock, heartbeatPeriodMs, token))
            co_return;
    }
}

// It waits on the run's token, not the connection's, because dropped() has already cancelled the
// latter. stop() therefore calls off a planned attempt.
QCoro::Task<> ChangeFeed::reconnectLater(CancellationToken token, qint64 pauseMs) {
    const QPointer<ChangeFeed> self(this);
    Clock* const clock = m_clock;
    if (!co_await sleepUnlessCancelled(clock, pauseMs, token))
        co_return;
    if (self)
        self->connectSocket();
}
