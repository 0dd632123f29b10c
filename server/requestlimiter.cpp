/*
 * Gives each accepted connection a byte budget and an idle timer before the HTTP server can take
 * it. The budget object sees new data first, adds it up, and either leaves it in the socket for
 * the server or discards it and answers 413. Bytes written to the client open a fresh budget.
 */
#include "requestlimiter.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// Counts what a connection has sent since its last response. The HTTP server drains the socket
// on every readyRead, so what is available when this runs (connected first) is new data.
class RequestBudget : public QObject {
public:
    RequestBudget(QTcpSocket* socket, qint64 maxBytes, int idleTimeoutMs)
        : QObject(socket)
        , m_socket(socket)
        , m_maxBytes(maxBytes) {
        m_idle.setSingleShot(true);
        m_idle.setInterval(idleTimeoutMs);
        connect(&m_idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::readyRead, this, &RequestBudget::received);
        // Any bytes going out clear the count, so a kept-alive connection gets the full budget
        // again for its next request.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            m_received = 0;
            m_idle.start();
        });
        m_idle.start();
    }

private:
    void received() {
        m_idle.start();
        if (m_refused) {
            m_socket->readAll();
            return;
        }
        m_received += m_socket->bytesAvailable();
        // With a limit of 1000, chunks of 600 and 400 pass and one further byte is refused.
        if (m_received <= m_maxBytes)
            return;
        m_refused = true;
        m_socket->readAll(); // nothing of it reaches the HTTP parser
        static const QByteArray text = "The request is too large.\n";
        m_socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\n"
                        "Connection: close\r\nContent-Length: " +
                        QByteArray::number(text.size()) + "\r\n\r\n" + text);
        m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    qint64 m_maxBytes;
    qint64 m_received = 0;
    bool m_refused = false;
    QTimer m_idle;
};

} // namespace

RequestLimiter::RequestLimiter(qint64 maxRequestBytes, int idleTimeoutMs, QObject* parent)
    : QTcpServer(parent)
    , m_maxRequestBytes(maxRequestBytes)
    , m_idleTimeoutMs(idleTimeoutMs) {}

void RequestLimiter::incomingConnection(qintptr socketDescriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // This must come before addPendingConnection: Qt runs slots in the order they were connected,
    // and the budget has to look before the server reads.
    new RequestBudget(socket, m_maxRequestBytes, m_idleTimeoutMs);
    addPendingConnection(socket);
}
