#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

struct wslay_event_context;

// One web socket on the server's side, without I/O: the bytes that arrived go in, whole messages
// and the bytes to send come out. Framing, masking, pings and the close handshake are wslay's;
// anything RFC 6455 does not allow fails the connection with its close code (1002 for a frame
// that breaks the protocol, unmasked ones included; 1007 for text that is not UTF-8; 1009 for a
// message over the limit, dropped as soon as its length shows it), and nothing after it is read.
// Memory is bounded by the message limit: partial messages are the only bytes kept.
class WebSocketSession {
public:
    enum class MessageType { text, binary };
    struct Message {
        MessageType type = MessageType::text;
        QByteArray data;
    };

    explicit WebSocketSession(qint64 maxMessageBytes);
    ~WebSocketSession();
    WebSocketSession(const WebSocketSession&) = delete;
    WebSocketSession& operator=(const WebSocketSession&) = delete;

    // The server's answer to a valid upgrade request with this Sec-WebSocket-Key.
    static QByteArray upgradeAnswer(QByteArrayView webSocketKey);

    // Feeds what arrived; returns the messages it completed. Once a close was sent, the peer's
    // further messages are dropped.
    QList<Message> receive(QByteArrayView bytes);
    void sendText(QByteArrayView text);
    // Starts the close handshake; nothing is sent after it.
    void close(quint16 code, QByteArrayView reason = {});

    // The bytes to write to the peer now (frames, pongs, close frames).
    QByteArray takeOutgoing() { return std::exchange(m_outgoing, {}); }
    // Nothing more will be read or sent: once the outgoing bytes are out the connection ends.
    bool finished() const;
    // A close frame was queued or sent, by us or by wslay for the peer: no message goes out.
    bool closing() const;
    std::optional<quint16> closeCodeSent() const;
    std::optional<quint16> closeCodeReceived() const;

private:
    friend struct WebSocketSessionCallbacks;
    void flush();
    // Ends the session with a close frame of our own.
    void fail(quint16 code);

    wslay_event_context* m_context = nullptr;
    QByteArrayView m_input;
    QByteArray m_outgoing;
    QList<Message> m_received;
    bool m_closeQueued = false;
    bool m_failed = false; // wslay gave up; nothing more is read or sent
    std::optional<quint16> m_failureCode;
    bool m_inCloseFrame = false;
    QByteArray m_closeBody;
    std::optional<quint16> m_closeFault; // the client's close frame broke the protocol
};
