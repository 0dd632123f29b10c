#include "websocketsession.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <cstring>
#include <new>
#include <wslay/wslay.h>

namespace {

WebSocketSession* sessionOf(void* userData) {
    return static_cast<WebSocketSession*>(userData);
}

// What is wrong with a client's close frame: its body is a code a peer may send and a UTF-8
// reason, or nothing. wslay judges a close frame by what of it arrived in one read (a reason that
// arrives in pieces goes unchecked; a lone byte is taken for no code), so the session judges
// every close frame whose end it sees.
std::optional<quint16> closeFault(QByteArrayView body) {
    if (body.isEmpty())
        return std::nullopt;
    if (body.size() == 1)
        return 1002;
    // The reason before the code, as wslay judges a frame that arrives whole.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString reason = utf8(body.sliced(2));
    if (utf8.hasError())
        return 1007;
    const int code = (quint8(body[0]) << 8) | quint8(body[1]);
    const bool sendable = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
                          (code >= 3000 && code <= 4999);
    if (!sendable)
        return 1002;
    return std::nullopt;
}

} // namespace

// wslay's callbacks; the session is their user data.
struct WebSocketSessionCallbacks {
    static ssize_t receive(wslay_event_context_ptr context, uint8_t* buffer, size_t length, int,
                           void* userData) {
        WebSocketSession& session = *sessionOf(userData);
        if (session.m_input.isEmpty()) {
            wslay_event_set_error(context, WSLAY_ERR_WOULDBLOCK);
            return -1;
        }
        const size_t count = std::min(length, size_t(session.m_input.size()));
        std::memcpy(buffer, session.m_input.data(), count);
        session.m_input = session.m_input.sliced(qsizetype(count));
        return ssize_t(count);
    }

    static ssize_t send(wslay_event_context_ptr, const uint8_t* data, size_t length, int,
                        void* userData) {
        sessionOf(userData)->m_outgoing.append(reinterpret_cast<const char*>(data),
                                               qsizetype(length));
        return ssize_t(length);
    }

    // A close frame's body is kept as it arrives (at most 125 bytes), to be judged at its end.
    static void frameStart(wslay_event_context_ptr, const wslay_event_on_frame_recv_start_arg* arg,
                           void* userData) {
        WebSocketSession& session = *sessionOf(userData);
        session.m_inCloseFrame = arg->opcode == WSLAY_CONNECTION_CLOSE;
        session.m_closeBody.clear();
    }

    static void frameChunk(wslay_event_context_ptr, const wslay_event_on_frame_recv_chunk_arg* arg,
                           void* userData) {
        WebSocketSession& session = *sessionOf(userData);
        if (session.m_inCloseFrame &&
            session.m_closeBody.size() + qsizetype(arg->data_length) <= 125)
            session.m_closeBody.append(reinterpret_cast<const char*>(arg->data),
                                       qsizetype(arg->data_length));
    }

    static void frameEnd(wslay_event_context_ptr, void* userData) {
        WebSocketSession& session = *sessionOf(userData);
        if (session.m_inCloseFrame && !session.m_closeFault)
            session.m_closeFault = closeFault(session.m_closeBody);
        session.m_inCloseFrame = false;
    }

    static void message(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg,
                        void* userData) {
        WebSocketSession& session = *sessionOf(userData);
        // Pings, pongs and the close handshake are wslay's; after our close, nothing is run.
        if (session.m_closeQueued ||
            (arg->opcode != WSLAY_TEXT_FRAME && arg->opcode != WSLAY_BINARY_FRAME))
            return;
        session.m_received.append(
            {arg->opcode == WSLAY_TEXT_FRAME ? WebSocketSession::MessageType::text
                                             : WebSocketSession::MessageType::binary,
             QByteArray(reinterpret_cast<const char*>(arg->msg), qsizetype(arg->msg_length))});
    }
};

WebSocketSession::WebSocketSession(qint64 maxMessageBytes) {
    wslay_event_callbacks callbacks{};
    callbacks.recv_callback = &WebSocketSessionCallbacks::receive;
    callbacks.send_callback = &WebSocketSessionCallbacks::send;
    callbacks.on_frame_recv_start_callback = &WebSocketSessionCallbacks::frameStart;
    callbacks.on_frame_recv_chunk_callback = &WebSocketSessionCallbacks::frameChunk;
    callbacks.on_frame_recv_end_callback = &WebSocketSessionCallbacks::frameEnd;
    callbacks.on_msg_recv_callback = &WebSocketSessionCallbacks::message;
    if (wslay_event_context_server_init(&m_context, &callbacks, this) != 0)
        throw std::bad_alloc();
    wslay_event_config_set_max_recv_msg_length(m_context, uint64_t(maxMessageBytes));
}

WebSocketSession::~WebSocketSession() {
    wslay_event_context_free(m_context);
}

QByteArray WebSocketSession::upgradeAnswer(QByteArrayView webSocketKey) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(webSocketKey);
    hash.addData("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           hash.result().toBase64() + "\r\n\r\n";
}

QList<WebSocketSession::Message> WebSocketSession::receive(QByteArrayView bytes) {
    if (!m_failed) {
        m_input = bytes;
        const int result = wslay_event_recv(m_context);
        // What follows a close or a failure is never read.
        m_input = {};
        // A frame that wslay's frame reader refuses (a long or fragmented control frame, a
        // length with its top bit set) ends the receiving with a failure, and wslay would close
        // without a code; RFC 6455 asks for 1002.
        if (m_closeFault)
            fail(*m_closeFault);
        else if (result != 0)
            fail(result == WSLAY_ERR_NOMEM ? 1011 : 1002);
        else
            flush();
    }
    return std::exchange(m_received, {});
}

void WebSocketSession::sendText(QByteArrayView text) {
    if (m_failed || m_closeQueued)
        return;
    const wslay_event_msg message{WSLAY_TEXT_FRAME, reinterpret_cast<const uint8_t*>(text.data()),
                                  size_t(text.size())};
    if (wslay_event_queue_msg(m_context, &message) == WSLAY_ERR_NOMEM)
        m_failed = true;
    flush();
}

void WebSocketSession::close(quint16 code, QByteArrayView reason) {
    if (m_failed || m_closeQueued)
        return;
    // A close frame's reason fits in its 125 bytes with the code.
    reason.truncate(std::min<qsizetype>(reason.size(), 123));
    m_closeQueued =
        wslay_event_queue_close(m_context, code, reinterpret_cast<const uint8_t*>(reason.data()),
                                size_t(reason.size())) == 0;
    flush();
}

bool WebSocketSession::finished() const {
    return m_failed || (!wslay_event_want_read(m_context) && !wslay_event_want_write(m_context));
}

bool WebSocketSession::closing() const {
    return m_closeQueued || finished() || wslay_event_get_close_received(m_context) ||
           wslay_event_get_close_sent(m_context) || !wslay_event_want_read(m_context);
}

std::optional<quint16> WebSocketSession::closeCodeSent() const {
    if (m_failureCode)
        return m_failureCode;
    if (!wslay_event_get_close_sent(m_context))
        return std::nullopt;
    return wslay_event_get_status_code_sent(m_context);
}

std::optional<quint16> WebSocketSession::closeCodeReceived() const {
    if (!wslay_event_get_close_received(m_context))
        return std::nullopt;
    return wslay_event_get_status_code_received(m_context);
}

void WebSocketSession::flush() {
    if (!m_failed && wslay_event_want_write(m_context) && wslay_event_send(m_context) != 0)
        fail(1011);
}

void WebSocketSession::fail(quint16 code) {
    m_failed = true;
    if (wslay_event_get_close_sent(m_context))
        return;
    m_failureCode = code;
    m_outgoing += char(0x88); // a close frame, final, with the code alone
    m_outgoing += char(2);
    m_outgoing += char(code >> 8);
    m_outgoing += char(code & 0xff);
}
