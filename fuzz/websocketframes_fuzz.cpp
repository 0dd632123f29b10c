#include "websocketsession.h"

#include <QStringDecoder>

// A client's bytes on the realtime socket: the first byte sets how the rest arrives (in pieces of
// that many bytes). The messages must be the same as when the bytes arrive at once; every message
// is within the limit, text is UTF-8, the server's own frames are whole, final and unmasked, and
// a close it sends carries a code a peer may send, or none. (Close codes are not compared: wslay
// judges a client's close frame by what of it arrived in one read, so a reason cut inside a
// character, or wrong before the frame is whole, is refused in one run and not in the other.)
namespace {

constexpr qint64 limit = 4096;

void checkServerFrames(QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        if (bytes.size() < 2 || (quint8(bytes[0]) & 0xf0) != 0x80 || (quint8(bytes[1]) & 0x80))
            __builtin_trap();
        quint64 length = quint8(bytes[1]) & 0x7f;
        qsizetype offset = 2;
        const int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
        if (bytes.size() < offset + extra)
            __builtin_trap();
        if (extra) {
            length = 0;
            for (int i = 0; i < extra; ++i)
                length = (length << 8) | quint8(bytes[offset + i]);
            offset += extra;
        }
        if (quint64(bytes.size() - offset) < length)
            __builtin_trap();
        bytes = bytes.sliced(offset + qsizetype(length));
    }
}

bool sendable(quint16 code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

QList<WebSocketSession::Message> run(QByteArrayView bytes, qsizetype piece) {
    WebSocketSession session(limit);
    QList<WebSocketSession::Message> messages;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        for (WebSocketSession::Message& message :
             session.receive(bytes.sliced(at, std::min(piece, bytes.size() - at)))) {
            if (message.data.size() > limit)
                __builtin_trap();
            if (message.type == WebSocketSession::MessageType::text) {
                QStringDecoder utf8(QStringDecoder::Utf8);
                const QString text = utf8(message.data);
                if (utf8.hasError())
                    __builtin_trap();
                session.sendText(message.data); // as a reply would be
            }
            messages << std::move(message);
        }
        checkServerFrames(session.takeOutgoing());
    }
    // 1005: an empty close, the answer to one
    const std::optional<quint16> code = session.closeCodeSent();
    if (code && *code != 1005 && !sendable(*code))
        __builtin_trap();
    return messages;
}

bool same(const WebSocketSession::Message& a, const WebSocketSession::Message& b) {
    return a.type == b.type && a.data == b.data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QList<WebSocketSession::Message> whole = run(bytes, bytes.size() + 1);
    const QList<WebSocketSession::Message> pieces = run(bytes, 1 + data[0] % 64);
    if (whole.size() != pieces.size() ||
        !std::equal(whole.begin(), whole.end(), pieces.begin(), same))
        __builtin_trap();
    return 0;
}
