/*
 * Feeds hand-built client bytes to a WebSocketSession through receive() and reads what it has
 * queued with takeOutgoing(). The frame builder and the strict parser for the answers are written
 * here apart from the session, so a framing mistake in it cannot cancel itself out. Each test
 * makes its own session, so no connection state passes from one to the next. Within a session the
 * order of calls matters: once a close has gone out or come in, later text is dropped in both
 * directions.
 */
#include "websocketsession.h"

#include <QTest>

// The server's web socket frames without a network: what a client's bytes make of a session, and
// the frames it answers with.
class TestWebSocketSession : public QObject {
    Q_OBJECT

    static constexpr qint64 limit = 1024 * 1024;

    // The four-bit values of RFC 6455; those with 0x8 set are control frames. The enum is unscoped
    // so that a value converts to the quint8 that frame() takes and ServerFrame holds.
    enum Opcode : quint8 {
        continuation = 0x0,
        text = 0x1,
        binary = 0x2,
        close = 0x8,
        ping = 0x9,
        pong = 0xa
    };

    // A client's frame: masked unless told otherwise. `length` overrides the length field.
    static QByteArray frame(quint8 opcode, const QByteArray& payload, bool fin = true,
                            bool masked = true, quint8 rsv = 0,
                            std::optional<quint64> length = {}) {
        // FIN is the top bit, the reserved bits follow, and the opcode fills the low four. A final
        // text frame with rsv 0x4 starts with 0x80 | 0x40 | 0x01 = 0xc1.
        QByteArray bytes(1, char((fin ? 0x80 : 0) | (rsv << 4) | opcode));
        // An overridden length changes the header alone; the payload is neither padded nor cut to
        // match it.
        const quint64 size = length.value_or(quint64(payload.size()));
        const char maskBit = masked ? char(0x80) : 0;
        // Sizes up to 125 stand in the second byte itself; 126 and 127 there announce a 16-bit or
        // 64-bit big-endian length. A payload of 300 bytes gives 126, 0x01, 0x2c after the mask
        // bit is set aside.
        if (size < 126) {
            bytes += char(maskBit | char(size));
        } else if (size < 65536) {
            bytes += char(maskBit | 126);
            bytes += char(size >> 8);
            bytes += char(size & 0xff);
        } else {
            bytes += char(maskBit | 127);
            for (int shift = 56; shift >= 0; shift -= 8)
                bytes += char((size >> shift) & 0xff);
        }
        QByteArray body = payload;
        if (masked) {
            // A fixed key keeps the bytes the same in each run. The cast is needed because 0xfa
            // does not fit a signed char, which braces would refuse as narrowing.
            const char mask[4] = {0x37, char(0xfa), 0x21, 0x3d};
            bytes.append(mask, 4);
            // The key index starts at 0 for each frame, so the fragments of one message are masked
            // separately.
            for (qsizetype i = 0; i < body.size(); ++i)
                body[i] = char(body[i] ^ mask[i % 4]);
        }
        return bytes + body;
    }

    // The code goes first in network byte order, then the reason: 1000 becomes 0x03 0xe8. Codes
    // that may not be sent are built just the same, as the hostile rows need.
    static QByteArray closePayload(quint16 code, const QByteArray& reason = {}) {
        return QByteArray(1, char(code >> 8)) + char(code & 0xff) + reason;
    }

    // The flags are not kept, since serverFrames() refuses a frame in which they differ from the
    // expected ones.
    struct ServerFrame {
        quint8 opcode = 0;
        QByteArray payload;
    };

    // The server's frames: whole, unmasked, unfragmented; a fault in them fails the test.
    static QList<ServerFrame> serverFrames(QByteArray bytes) {
        // The bytes are taken by value because frames are cut off the front until none are left.
        // For 300 bytes of text the second byte is 126, so extra is 2, size becomes (1 << 8) | 44
        // = 300 and the payload starts at offset 4.
        QList<ServerFrame> frames;
        while (!bytes.isEmpty()) {
            // With a single byte left both values read as zero instead of indexing past the end;
            // extra is then 0, and 1 < 2 fails the check below.
            const auto first = bytes.size() >= 2 ? quint8(bytes[0]) : 0;
            const auto second = bytes.size() >= 2 ? quint8(bytes[1]) : 0;
            quint64 size = second & 0x7f;
            const int extra = size == 126 ? 2 : size == 127 ? 8 : 0;
            // FIN, no reserved bits, unmasked
            if (bytes.size() < 2 + extra || (first & 0xf0) != 0x80 || (second & 0x80)) {
                // qFail records the failure but does not leave the function, so the return is what
                // stops the parsing.
                QTest::qFail("a malformed frame from the server", __FILE__, __LINE__);
                return frames;
            }
            qsizetype offset = 2;
            if (extra) {
                size = 0;
                for (int i = 0; i < extra; ++i)
                    size = (size << 8) | quint8(bytes[offset + i]);
                offset += extra;
            }
            // The comparison is made unsigned and before size is narrowed to qsizetype, where a
            // huge length could turn negative. The subtraction cannot go below zero, as the
            // header's bytes were checked above.
            if (quint64(bytes.size() - offset) < size) {
                QTest::qFail("a cut frame from the server", __FILE__, __LINE__);
                return frames;
            }
            frames.append({quint8(first & 0x0f), bytes.mid(offset, qsizetype(size))});
            bytes.remove(0, offset + qsizetype(size));
        }
        return frames;
    }

    // Takes the first close frame that carries a code. Without one the result is empty, which
    // compares unequal to any code, so a missing close fails the caller's check.
    static std::optional<quint16> closeCodeIn(const QList<ServerFrame>& frames) {
        for (const ServerFrame& f : frames) {
            if (f.opcode == close && f.payload.size() >= 2)
                return quint16((quint8(f.payload[0]) << 8) | quint8(f.payload[1]));
        }
        return std::nullopt;
    }

    // Sound text of 62 bytes, so that a refused row fails for its frame and not for its content,
    // and long enough to be cut at bytes 10 and 30.
    static QByteArray heartbeat() {
        return R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"1"})";
    }

private slots:
    // RFC 6455's own example of the accept key.
    void upgradeAnswerCarriesTheAcceptKey() {
        const QByteArray answer = WebSocketSession::upgradeAnswer("dGhlIHNhbXBsZSBub25jZQ==");
        QVERIFY(answer.startsWith("HTTP/1.1 101 "));
        // The line breaks on both sides make this match a whole header line, so stray characters
        // around the value would fail it.
        QVERIFY(answer.contains("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
        QVERIFY(answer.contains("\r\nUpgrade: websocket\r\n"));
        QVERIFY(answer.endsWith("\r\n\r\n"));
    }

    // Frames RFC 6455 does not allow fail the connection with their code; nothing in them runs,
    // and nothing after them is read.
    void hostileFramesClose_data() {
        // The codes are those of RFC 6455: 1002 for a protocol error, 1007 for data that does not
        // fit its type and 1009 for a message too big.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("code");
        QTest::newRow("unmasked") << frame(text, heartbeat(), true, false) << 1002;
        QTest::newRow("reserved bit") << frame(text, heartbeat(), true, true, 0x4) << 1002;
        QTest::newRow("unknown opcode") << frame(0x3, heartbeat()) << 1002;
        QTest::newRow("unknown control opcode") << frame(0xb, "x") << 1002;
        QTest::newRow("control frame over 125 bytes") << frame(ping, QByteArray(126, 'p')) << 1002;
        QTest::newRow("fragmented ping") << frame(ping, "p", false) << 1002;
        QTest::newRow("continuation without a start") << frame(continuation, heartbeat()) << 1002;
        // The + binds tighter than <<, so both frames form a single value of the row.
        QTest::newRow("a new message inside a fragmented one")
            << frame(text, "{", false) + frame(text, heartbeat()) << 1002;
        // Expects 1002 although the length is also far over the limit: the forbidden top bit must
        // be judged before the size.
        QTest::newRow("64-bit length with the top bit set")
            << frame(text, {}, true, true, 0, 0x8000000000000001ULL) << 1002;
        QTest::newRow("close frame of one byte") << frame(close, "\x03") << 1002;
        QTest::newRow("close code no peer may send") << frame(close, closePayload(1005)) << 1002;
        QTest::newRow("close reason not UTF-8")
            << frame(close, closePayload(1000, "\x9a\x86\x65")) << 1007;
        // Two faults at once, a code that may not be sent and a stray continuation byte 0x86 in
        // the reason. The expected 1007 shows that the text is judged first.
        QTest::newRow("reserved close code, reason not UTF-8")
            << frame(close, closePayload(1004, "\x62\x86\x65")) << 1007;
        QTest::newRow("invalid UTF-8") << frame(text, "{\"a\":\"\xc3\x28\"}") << 1007;
        // The bytes e2 82 are a sound start of a three-byte character; it is the 0x28 in the next
        // frame that breaks it. The check must therefore carry over from fragment to fragment.
        QTest::newRow("invalid UTF-8 across fragments")
            << frame(text, "\xe2\x82", false) + frame(continuation, "\x28") << 1007;
        // c0 af spells "/" in two bytes where one is enough, a form UTF-8 forbids.
        QTest::newRow("overlong UTF-8") << frame(text, "\xc0\xaf") << 1007;
        QTest::newRow("oversized message") << frame(text, QByteArray(limit + 1, 'a')) << 1009;
        // Either fragment fits alone, but 524288 + 524289 = 1048577 is one byte over the limit, so
        // the sum is what must be checked.
        QTest::newRow("oversized across fragments")
            << frame(text, QByteArray(limit / 2, 'a'), false) +
                   frame(continuation, QByteArray(limit / 2 + 1, 'a'))
            << 1009;
        // The header announces 64 MiB while 16 bytes follow, so the answer has to come from the
        // header, without waiting for the payload.
        QTest::newRow("oversized by its length alone")
            << frame(binary, QByteArray(16, 'a'), true, true, 0, quint64(64 * limit)) << 1009;
    }

    // The same whether the bytes arrive at once or a few at a time.
    void hostileFramesClose() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, code);
        // The first size hands over everything in one call; pieces of 2 and 3 bytes split headers,
        // masks and payloads at different places. The loop goes on past the fault, so the
        // remaining pieces must yield nothing either.
        for (const qsizetype piece : {bytes.size(), qsizetype(2), qsizetype(3)}) {
            WebSocketSession session(limit);
            QByteArray sent;
            for (qsizetype at = 0; at < bytes.size(); at += piece) {
                QVERIFY(session.receive(bytes.sliced(at, std::min(piece, bytes.size() - at)))
                            .isEmpty());
                sent += session.takeOutgoing();
            }
            QCOMPARE(closeCodeIn(serverFrames(sent)), quint16(code));
            QCOMPARE(session.closeCodeSent(), quint16(code));
            QVERIFY(session.finished());
            // A good message after the fault is never read, and nothing more is sent.
            QVERIFY(session.receive(frame(text, heartbeat())).isEmpty());
            session.sendText("late");
            QVERIFY(session.takeOutgoing().isEmpty());
        }
    }

    // A message arrives whole however its bytes and frames are cut, pings and all between.
    void fragmentedTextArrivesWhole() {
        const QByteArray message = heartbeat();
        // The message is cut into 10, 20 and 32 bytes. The ping stands between two fragments,
        // which is allowed for control frames and must not end or join the message.
        const QByteArray bytes = frame(text, message.first(10), false) + frame(ping, "between") +
                                 frame(continuation, message.sliced(10, 20), false) +
                                 frame(continuation, message.sliced(30));
        WebSocketSession session(limit);
        QList<WebSocketSession::Message> received;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            received += session.receive(bytes.sliced(i, 1));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].type, WebSocketSession::MessageType::text);
        QCOMPARE(received[0].data, message);
        const QList<ServerFrame> answers = serverFrames(session.takeOutgoing());
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].opcode, pong);
        QCOMPARE(answers[0].payload, QByteArray("between"));
        QVERIFY(!session.finished());
    }

    // A message at the limit and binary messages are the owner's to judge.
    void messagesUpToTheLimitArrive() {
        WebSocketSession session(limit);
        // The limit is inclusive: 1048576 bytes pass here, and one more is refused in the hostile
        // rows. Both frames come in one call, so their messages must be returned in order.
        const QList<WebSocketSession::Message> received =
            session.receive(frame(text, QByteArray(limit, 'a')) + frame(binary, "\x01\x02"));
        QCOMPARE(received.size(), 2);
        QCOMPARE(received[0].data.size(), limit);
        QCOMPARE(received[1].type, WebSocketSession::MessageType::binary);
        QCOMPARE(received[1].data, QByteArray("\x01\x02"));
        QVERIFY(session.takeOutgoing().isEmpty());
    }

    // The client's close is answered with its code and ends the session; messages before it in
    // the same bytes still count.
    void clientCloseIsAnswered() {
        WebSocketSession session(limit);
        const QList<WebSocketSession::Message> received =
            session.receive(frame(text, heartbeat()) + frame(close, closePayload(1000, "bye")));
        QCOMPARE(received.size(), 1);
        session.sendText("too late"); // the close answer went out first
        const QList<ServerFrame> answers = serverFrames(session.takeOutgoing());
        QCOMPARE(answers.size(), 1);
        QCOMPARE(closeCodeIn(answers), quint16(1000));
        QCOMPARE(session.closeCodeReceived(), quint16(1000));
        QVERIFY(session.finished());
    }

    // Our close: nothing is sent or run after it, and the session ends with the client's answer.
    void serverCloseWaitsForTheAnswer() {
        WebSocketSession session(limit);
        session.sendText("first");
        session.close(1003, "Messages are JSON text.");
        session.sendText("after");
        // Taken once after all three calls, so the frames show the queue's order: the text from
        // before the close, then the close, and no trace of "after".
        const QList<ServerFrame> frames = serverFrames(session.takeOutgoing());
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames[0].opcode, text);
        QCOMPARE(frames[0].payload, QByteArray("first"));
        QCOMPARE(closeCodeIn(frames), quint16(1003));
        // The first two payload bytes are the code; the reason follows them.
        QCOMPARE(frames[1].payload.sliced(2), QByteArray("Messages are JSON text."));
        // Closing and finished are separate states. Between them the session still reads, as it
        // must to find the client's close, but it drops the text that comes first.
        QVERIFY(session.closing());
        QVERIFY(!session.finished());
        QVERIFY(session.receive(frame(text, heartbeat())).isEmpty());
        QVERIFY(session.receive(frame(close, closePayload(1003))).isEmpty());
        QVERIFY(session.finished());
        QVERIFY(session.takeOutgoing().isEmpty()); // no second close frame
    }

    // Frames the server sends are unmasked text of any size, with the right length form.
    void sentTextIsFramed_data() {
        QTest::addColumn<int>("size");
        // One size for each length form: 5 fits the second byte, 300 needs 16 bits, and 70000 is
        // past 65535 and needs 64.
        QTest::newRow("short") << 5;
        QTest::newRow("16-bit length") << 300;
        QTest::newRow("64-bit length") << 70000;
    }

    void sentTextIsFramed() {
        QFETCH(int, size);
        WebSocketSession session(limit);
        const QByteArray message(size, 'm');
        session.sendText(message);
        const QList<ServerFrame> frames = serverFrames(session.takeOutgoing());
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].opcode, text);
        QCOMPARE(frames[0].payload, message);
    }
};

// No window system is needed, so a plain core application runs the tests. The moc file is included
// because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestWebSocketSession)
#include "tst_websocketsession.moc"
