#include "httpconnection.h"

#include "connectionsocket.h"

#include <QPointer>
#include <QTcpSocket>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What is taken from the socket at a time; the rest waits in the operating system's buffer.
constexpr qint64 readChunk = 64 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 426:
        return "Upgrade Required";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return {}; // the phrase is optional
    }
}

bool isSafe(const QByteArray& method) {
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, Handler handler, Limits limits, QObject* parent,
                               Upgrade upgrade)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(std::move(handler))
    , m_limits(limits)
    , m_parser({256 * 1024, limits.maxRequestBytes})
    , m_upgrade(std::move(upgrade)) {
    m_upgradeDecided = !m_upgrade.accepts;
    socket->setParent(this);
    // A descriptor of our own outlives Qt's, which Qt closes when the peer stops sending.
    m_descriptor = int(::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0));
    // Bytes the connection is not ready for stay with the operating system, which in turn slows
    // the client down.
    socket->setReadBufferSize(readChunk);
    m_idle.setSingleShot(true);
    m_idle.setInterval(limits.idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, &HttpConnection::timedOut);
    m_headDeadline.setSingleShot(true);
    m_headDeadline.setInterval(limits.headTimeoutMs);
    connect(&m_headDeadline, &QTimer::timeout, this, &HttpConnection::headTimedOut);
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        m_idle.start();
        // The head's clock runs from its first byte, also while its protocol is undecided.
        if (!m_headDeadline.isActive())
            m_headDeadline.start();
        progress();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        // The peer stopped sending before it was known what it asked for: it is plain HTTP.
        m_upgradeDecided = true;
        m_waitingForHead = false;
        adoptSocket();
        progress();
    });
    m_idle.start();
    if (m_upgradeDecided)
        adoptSocket();
    progress();
}

HttpConnection::~HttpConnection() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// From here on the connection reads and writes through its own descriptor.
void HttpConnection::adoptSocket() {
    if (m_connection || !m_socket)
        return;
    m_connection = detachSocket(0);
    if (!m_connection) {
        deleteLater();
        return;
    }
    m_connection->setParent(this);
    connect(m_connection, &ConnectionSocket::readyRead, this, [this] {
        m_idle.start();
        progress();
    });
    connect(m_connection, &ConnectionSocket::bytesWritten, this, [this] {
        m_idle.start();
        progress();
    });
    connect(m_connection, &ConnectionSocket::closed, this, &QObject::deleteLater);
}

// Qt's socket gives way to the connection's own descriptor, holding what Qt had read beyond the
// first skippedBytes; null when there is no descriptor.
ConnectionSocket* HttpConnection::detachSocket(qsizetype skippedBytes) {
    QTcpSocket* const socket = std::exchange(m_socket, nullptr);
    disconnect(socket, nullptr, this, nullptr);
    const QByteArray received = socket->readAll().mid(skippedBytes);
    socket->abort();
    socket->deleteLater();
    if (m_descriptor < 0)
        return nullptr;
    return new ConnectionSocket(std::exchange(m_descriptor, -1), received);
}

QByteArray HttpConnection::serialize(const HttpReply& reply, bool withBody, bool close) {
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    const bool bodyless = reply.status < 200 || reply.status == 204 || reply.status == 304;
    if (!bodyless)
        bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (close)
        bytes += "Connection: close\r\n";
    bytes += "\r\n";
    if (withBody && !bodyless)
        bytes += reply.body;
    return bytes;
}

void HttpConnection::progress() {
    // Answers that finish while this runs (a handler that did not need to wait) come back here.
    if (m_inProgress) {
        m_progressAgain = true;
        return;
    }
    m_inProgress = true;
    if (offerUpgrade())
        return; // the socket has a new owner, and this connection is being deleted
    while (m_connection && m_connection->isOpen()) {
        m_progressAgain = false;
        bool moved = readRequests();
        moved = startRequests() || moved;
        moved = writeAnswers() || moved;
        if (!moved && !m_progressAgain)
            break;
    }
    if (m_connection && m_connection->isOpen()) {
        const bool reading = !m_readingDone && !holdsBack();
        m_connection->setReading(reading);
        // The head's clock runs only while the connection is reading it.
        if (reading && m_parser.readingHead()) {
            if (!m_headDeadline.isActive())
                m_headDeadline.start();
        } else {
            m_headDeadline.stop();
        }
        // A client that sends nothing more is closed once it has every answer it is owed.
        if (m_readingDone && m_exchanges.empty())
            m_connection->closeAfterWriting();
    }
    m_inProgress = false;
}

bool HttpConnection::holdsBack() const {
    return m_exchanges.size() >= size_t(m_limits.maxPendingAnswers) ||
           m_connection->bytesToWrite() > m_limits.maxUnsentBytes;
}

bool HttpConnection::offerUpgrade() {
    if (m_upgradeDecided)
        return false;
    // An upgrade request's head is small; a longer one is left to the HTTP path to refuse.
    constexpr qsizetype maxHead = 16 * 1024;
    const QByteArray head = m_socket->peek(maxHead);
    const QByteArray& prefix = m_upgrade.requestPrefix;
    const qsizetype compared = std::min(head.size(), prefix.size());
    if (head.left(compared) != prefix.left(compared)) {
        m_upgradeDecided = true;
        m_waitingForHead = false;
        adoptSocket();
        return false;
    }
    // The head's end as the HTTP path finds it (lines may end in a bare LF).
    HttpRequestParser parser;
    parser.append(head);
    const std::optional<HttpRequest> request = parser.next();
    if (!request && !parser.failure() && (head.isEmpty() || parser.readingHead()) &&
        head.size() < maxHead) {
        m_waitingForHead = true; // wait for the rest of the head
        return false;
    }
    m_upgradeDecided = true;
    m_waitingForHead = false;
    if (!request || !m_upgrade.accepts(*request)) {
        adoptSocket();
        return false;
    }
    m_idle.stop();
    m_headDeadline.stop();
    // What followed the request (the first frames) stays with the connection for the new owner.
    const qsizetype requestBytes = head.size() - parser.bufferedBytes();
    if (ConnectionSocket* connection = detachSocket(requestBytes))
        m_upgrade.takeOver(connection, *request);
    deleteLater();
    return true;
}

bool HttpConnection::readRequests() {
    bool moved = false;
    if (m_waitingForHead)
        return false;
    while (!m_readingDone && !holdsBack()) {
        if (std::optional<HttpRequest> request = m_parser.next()) {
            Exchange exchange;
            exchange.id = m_nextID++;
            exchange.safe = isSafe(request->method);
            exchange.request = std::move(*request);
            m_readingDone = !exchange.request.keepAlive;
            m_exchanges.push_back(std::move(exchange));
            m_continueSent = false;
            m_headDeadline.stop(); // the next head's clock starts with its own bytes
            moved = true;
            continue;
        }
        if (const auto& failure = m_parser.failure()) {
            // The rest of the bytes cannot be framed: answer in turn, then close.
            answerAndClose(failure->status, failure->reason);
            return true;
        }
        // The client waits for leave to send a body only while it is owed nothing else.
        if (m_parser.awaitsContinue() && !m_continueSent && m_exchanges.empty()) {
            m_connection->write("HTTP/1.1 100 Continue\r\n\r\n");
            m_continueSent = true;
        }
        const QByteArray bytes = m_connection->read(readChunk);
        if (bytes.isEmpty()) {
            // A client that stopped sending gets its answers; a request it left unfinished, none.
            if (m_connection->atEnd()) {
                m_readingDone = true;
                moved = true;
            }
            break;
        }
        m_parser.append(bytes);
    }
    return moved;
}

void HttpConnection::answerAndClose(int status, const QString& reason) {
    Exchange exchange;
    exchange.id = m_nextID++;
    exchange.started = true;
    exchange.request.keepAlive = false;
    exchange.reply = HttpReply::text(status, reason);
    if (status == 501)
        exchange.reply->headers.append({"Allow", m_limits.allowedMethods});
    m_exchanges.push_back(std::move(exchange));
    m_readingDone = true;
}

bool HttpConnection::startRequests() {
    bool moved = false;
    bool unfinished = false;
    bool unfinishedUnsafe = false;
    for (Exchange& exchange : m_exchanges) {
        if (!exchange.started) {
            if (exchange.safe ? unfinishedUnsafe : unfinished)
                break;
            exchange.started = true;
            moved = true;
            run(exchange.id);
        }
        if (!exchange.reply) {
            unfinished = true;
            unfinishedUnsafe = unfinishedUnsafe || !exchange.safe;
        }
    }
    return moved;
}

bool HttpConnection::writeAnswers() {
    bool moved = false;
    while (!m_exchanges.empty() && m_exchanges.front().reply) {
        const Exchange exchange = std::move(m_exchanges.front());
        m_exchanges.pop_front();
        const bool close = !exchange.request.keepAlive;
        m_connection->write(serialize(*exchange.reply, exchange.request.method != "HEAD", close));
        moved = true;
        if (close) {
            m_connection->closeAfterWriting();
            break;
        }
    }
    return moved;
}

QCoro::Task<> HttpConnection::run(quint64 id) {
    const QPointer<HttpConnection> self(this);
    HttpRequest request;
    for (Exchange& exchange : m_exchanges) {
        if (exchange.id == id) {
            // The method and keep-alive stay for the answer; the rest goes to the handler.
            request = exchange.request;
            exchange.request.headers.clear();
            exchange.request.body.clear();
        }
    }
    HttpReply reply;
    try {
        reply = co_await m_handler(std::move(request));
    } catch (const std::exception& error) {
        reply = HttpReply::text(
            500, QStringLiteral("The request failed: %1").arg(QString::fromUtf8(error.what())));
    }
    if (!self)
        co_return; // the client went away
    for (Exchange& exchange : m_exchanges) {
        if (exchange.id == id)
            exchange.reply = std::move(reply);
    }
    progress();
}

void HttpConnection::timedOut() {
    const bool working = std::any_of(m_exchanges.cbegin(), m_exchanges.cend(),
                                     [](const Exchange& e) { return e.started && !e.reply; });
    if (working)
        m_idle.start();
    else if (m_connection)
        m_connection->abort();
    else
        m_socket->abort();
}

void HttpConnection::headTimedOut() {
    if (!m_connection) {
        m_upgradeDecided = true;
        m_waitingForHead = false;
        adoptSocket();
    }
    if (!m_connection || m_readingDone)
        return;
    answerAndClose(408, QStringLiteral("The request head took too long."));
    progress();
}
