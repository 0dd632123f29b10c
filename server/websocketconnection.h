#pragma once

#include "websocketsession.h"

#include <QObject>
#include <QTimer>

class ConnectionSocket;

// A web socket on an accepted connection: a WebSocketSession over the connection's descriptor.
// It answers the upgrade, reads every byte that came after the request, and ends the connection
// once the close handshake is done, the protocol failed, or a peer that was sent a close does
// not answer it within closeGraceMs.
class WebSocketConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int closeGraceMs = 5000;
    // Reading pauses while this much waits to be sent, so a client that sends pings and reads
    // none of the pongs holds no more than this.
    static constexpr qint64 maxUnsentWhileReading = 8 * 1024 * 1024;

    // Takes `socket`, whose received bytes are those after the upgrade request.
    WebSocketConnection(ConnectionSocket* socket, qint64 maxMessageBytes,
                        QObject* parent = nullptr);

    // Answers the upgrade request and reads what already arrived.
    void start(QByteArrayView webSocketKey);
    void sendText(QByteArrayView text);
    void close(quint16 code, QByteArrayView reason);
    // Ends the connection without a close handshake (for a peer that does not read).
    void abort();
    // Bytes sent but not yet taken by the operating system.
    qint64 bytesToWrite() const;

signals:
    void textReceived(const QByteArray& text);
    void binaryReceived();
    // The connection ended; emitted once, from the event loop.
    void closed();

private:
    void readAvailable();
    void writeOutgoing();
    bool holdsBack() const;

    ConnectionSocket* m_socket;
    WebSocketSession m_session;
    QTimer m_closeGrace;
    bool m_closeRequested = false;
};
