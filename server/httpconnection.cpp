#include "httpconnection.h"

#include <QPointer>
#include <QTcpSocket>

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
    // Bytes the connection is not ready for stay with the operating system, which in turn slows
    // the client down.
    socket->setReadBufferSize(readChunk);
    m_idle.setSingleShot(true);
    m_idle.setInterval(limits.idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, &HttpConnection::timedOut);
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        m_idle.start();
        progress();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        m_idle.start();
        progress();
    });
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    m_idle.start();
    progress();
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
    while (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_progressAgain = false;
        bool moved = readRequests();
        moved = startRequests() || moved;
        moved = writeAnswers() || moved;
        if (!moved && !m_progressAgain)
            break;
    }
    m_inProgress = false;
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
        return false;
    }
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0 && head.size() < maxHead) {
        m_waitingForHead = true; // wait for the rest of the head
        return false;
    }
    m_upgradeDecided = true;
    m_waitingForHead = false;
    if (end < 0)
        return false;
    HttpRequestParser parser;
    parser.append(QByteArrayView(head).first(end + 4));
    const std::optional<HttpRequest> request = parser.next();
    if (!request || !m_upgrade.accepts(*request))
        return false;
    disconnect(m_socket, nullptr, this, nullptr);
    m_idle.stop();
    m_handedOver = true;
    QTcpSocket* const socket = m_socket;
    socket->setReadBufferSize(0);
    m_upgrade.takeOver(socket);
    deleteLater();
    return true;
}

bool HttpConnection::readRequests() {
    bool moved = false;
    if (m_waitingForHead)
        return false;
    while (!m_readingDone && m_exchanges.size() < size_t(m_limits.maxPendingAnswers) &&
           m_socket->bytesToWrite() <= m_limits.maxUnsentBytes) {
        if (std::optional<HttpRequest> request = m_parser.next()) {
            Exchange exchange;
            exchange.id = m_nextID++;
            exchange.safe = isSafe(request->method);
            exchange.request = std::move(*request);
            m_readingDone = !exchange.request.keepAlive;
            m_exchanges.push_back(std::move(exchange));
            m_continueSent = false;
            moved = true;
            continue;
        }
        if (const auto& failure = m_parser.failure()) {
            // The rest of the bytes cannot be framed: answer in turn, then close.
            Exchange exchange;
            exchange.id = m_nextID++;
            exchange.started = true;
            exchange.request.keepAlive = false;
            exchange.reply = HttpReply::text(failure->status, failure->reason);
            m_exchanges.push_back(std::move(exchange));
            m_readingDone = true;
            return true;
        }
        // The client waits for leave to send a body only while it is owed nothing else.
        if (m_parser.awaitsContinue() && !m_continueSent && m_exchanges.empty()) {
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            m_continueSent = true;
        }
        const QByteArray bytes = m_socket->read(readChunk);
        if (bytes.isEmpty())
            break;
        m_parser.append(bytes);
    }
    return moved;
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
        m_socket->write(serialize(*exchange.reply, exchange.request.method != "HEAD", close));
        moved = true;
        if (close) {
            m_socket->disconnectFromHost();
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
    else
        m_socket->abort();
}
