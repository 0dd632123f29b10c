#include "websocketconnection.h"

#include "connectionsocket.h"

namespace {

constexpr qint64 readChunk = 64 * 1024;
// A client that floods the socket gives the event loop back after this much.
constexpr int chunksPerTurn = 16;

} // namespace

WebSocketConnection::WebSocketConnection(ConnectionSocket* socket, qint64 maxMessageBytes,
                                         QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_session(maxMessageBytes) {
    socket->setParent(this);
    m_closeGrace.setSingleShot(true);
    m_closeGrace.setInterval(closeGraceMs);
    connect(&m_closeGrace, &QTimer::timeout, this, &WebSocketConnection::abort);
    connect(socket, &ConnectionSocket::readyRead, this, &WebSocketConnection::readAvailable);
    connect(socket, &ConnectionSocket::bytesWritten, this, [this] {
        if (!holdsBack())
            m_socket->setReading(true);
    });
    // Queued: the socket can fail inside a write the owner makes while going through its sockets.
    connect(socket, &ConnectionSocket::closed, this, &WebSocketConnection::closed,
            Qt::QueuedConnection);
}

void WebSocketConnection::start(QByteArrayView webSocketKey) {
    m_socket->write(WebSocketSession::upgradeAnswer(webSocketKey));
    readAvailable();
}

void WebSocketConnection::sendText(QByteArrayView text) {
    m_session.sendText(text);
    writeOutgoing();
}

void WebSocketConnection::close(quint16 code, QByteArrayView reason) {
    m_closeRequested = true;
    m_session.close(code, reason);
    writeOutgoing();
}

void WebSocketConnection::abort() {
    m_closeGrace.stop();
    m_socket->abort();
}

qint64 WebSocketConnection::bytesToWrite() const {
    return m_socket->bytesToWrite();
}

bool WebSocketConnection::holdsBack() const {
    return m_socket->bytesToWrite() > maxUnsentWhileReading;
}

void WebSocketConnection::readAvailable() {
    for (int chunk = 0; chunk < chunksPerTurn && m_socket->isOpen(); ++chunk) {
        if (holdsBack()) {
            m_socket->setReading(false); // what arrives waits with the operating system
            return;
        }
        const QByteArray bytes = m_socket->read(readChunk);
        if (bytes.isEmpty())
            break;
        for (const WebSocketSession::Message& message : m_session.receive(bytes)) {
            // A message the owner answered with a close (or a drop) ends what is run.
            if (m_closeRequested || !m_socket->isOpen())
                break;
            if (message.type == WebSocketSession::MessageType::text)
                emit textReceived(message.data);
            else
                emit binaryReceived();
        }
        writeOutgoing();
    }
    // The peer sends nothing more: what is owed goes out, then the connection ends.
    if (m_socket->atEnd())
        m_socket->closeAfterWriting();
}

void WebSocketConnection::writeOutgoing() {
    const QByteArray bytes = m_session.takeOutgoing();
    if (!bytes.isEmpty())
        m_socket->write(bytes);
    if (m_session.finished())
        m_socket->closeAfterWriting();
    else if (m_session.closing() && !m_closeGrace.isActive())
        m_closeGrace.start();
}
