/*
 * Starts one server process and checks its realtime web socket endpoint from outside, while
 * ordinary REST writes cause the changes to be announced. Most tests take a Client from
 * connected(), send it a join, wait for the reply, call write() and then look for the change among
 * the received messages. The raw socket helpers build handshakes and frames by hand, for cases
 * such as wrong masking or a reader that stalls. Messages arrive only while the event loop runs,
 * so the waiting helpers spin it. The tests share the server and its rows, so the ids and keys
 * they insert must not clash.
 */
#include "rawhttp.h"
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The realtime endpoint over a real socket: what a client that joins is told, which changes
// reach it, and what it cannot do. (The JavaScript client's conformance test covers the happy
// path of each change type.)
class TestRealtime : public QObject {
    Q_OBJECT

    ServerProcess m_server;

    // One web socket connection with the log of what it received. The handler set up in
    // connected() appends to the log, and next() walks through it once, front to back.
    struct Client {
        std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
        // Messages in order of arrival, already in object form for both protocol versions. Some
        // tests also search it directly, because next() does not go back to what it has passed.
        QList<QJsonObject> received;
        int seen = 0; // messages already handed out by next()

        // The next message that satisfies `test` (skipping others), or an empty object.
        QJsonObject next(const std::function<bool(const QJsonObject&)>& test,
                         int timeoutMs = 5000) {
            // The time counts from this call, not from the connection, so a message sent while a
            // blocking write held this thread can still be picked up within the full timeout.
            QElapsedTimer timer;
            timer.start();
            for (;;) {
                // The backlog is drained before the timer is looked at. A message that fails the
                // test is used up as well: waiting for a reply drops the changes logged before it,
                // so callers must ask for things in the order they expect them.
                while (seen < received.size()) {
                    const QJsonObject message = received.at(seen++);
                    if (test(message))
                        return message;
                }
                if (timer.hasExpired(timeoutMs))
                    return {};
                // qWait runs the event loop, which is what lets the socket deliver messages into
                // the log. A plain sleep here would never see a new one.
                QTest::qWait(10);
            }
        }
        // Finds the answer to the request that carried this ref. On timeout the result is an empty
        // object, whose status reads as an empty string, so the callers' comparison with "ok" or
        // "error" fails.
        QJsonObject reply(const QString& ref) {
            return next([ref](const QJsonObject& m) {
                return m.value("event") == "phx_reply" && m.value("ref") == ref;
            });
        }
        // The wait is shorter than for replies because several tests use this to show that nothing
        // arrives, and each such check lasts the full 1.5 seconds.
        QJsonObject change() {
            return next([](const QJsonObject& m) { return m.value("event") == "postgres_changes"; },
                        1500);
        }
        void send(const QJsonObject& message) {
            socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson()));
        }
    };

    // Takes host and port from the server's own URL and passes both the key and the protocol
    // version in the query. The version decides whether messages travel as objects or as arrays.
    QUrl socketURL(const QByteArray& key, const QString& version = "1.0.0") const {
        QUrl url = m_server.url();
        url.setScheme("ws");
        url.setPath("/realtime/v1/websocket");
        url.setQuery("apikey=" + QString::fromLatin1(key) + "&vsn=" + version);
        return url;
    }

    // Version 2.0.0 messages are arrays [join_ref, ref, topic, event, payload]; the client reads
    // them into the object form so that the same checks apply.
    std::unique_ptr<Client> connected(const QString& version = "1.0.0") {
        auto client = std::make_unique<Client>();
        // The handler keeps this plain pointer. It stays valid when the unique_ptr is returned to
        // the caller, because the Client itself lives on the heap and does not move.
        Client* raw = client.get();
        // Connected before open(), so that a message sent right after the handshake is not lost.
        connect(raw->socket.get(), &QWebSocket::textMessageReceived, this,
                [raw](const QString& text) {
                    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
                    // Text that is not valid JSON gives a null document, which is logged as an
                    // empty object rather than dropped.
                    if (!document.isArray()) {
                        raw->received << document.object();
                        return;
                    }
                    const QJsonArray a = document.array();
                    // The extra "array" member does not come from the server. It records which
                    // form the message had, so that the version 2.0.0 test can tell arrays from
                    // objects after the conversion.
                    raw->received << QJsonObject{{"join_ref", a[0]}, {"ref", a[1]},
                                                 {"topic", a[2]},    {"event", a[3]},
                                                 {"payload", a[4]},  {"array", true}};
                });
        // The spy must exist before open() is called, or it could miss the signal. A handshake
        // that is refused or takes over five seconds yields a null pointer, which callers check
        // before using the client.
        QSignalSpy open(raw->socket.get(), &QWebSocket::connected);
        raw->socket->open(socketURL(m_server.anonKey(), version));
        if (!open.wait(5000))
            return nullptr;
        return client;
    }

    // Builds a phx_join with the subscriptions under payload.config.postgres_changes. The ref
    // doubles as join_ref, so a test that joins more than once on a socket passes a new ref each
    // time to tell the replies apart.
    static QJsonObject joinMessage(const QString& topic, const QJsonArray& changes,
                                   const QString& ref = "1") {
        return {{"topic", topic},
                {"event", "phx_join"},
                {"payload", QJsonObject{{"config", QJsonObject{{"postgres_changes", changes}}}}},
                {"ref", ref},
                {"join_ref", ref}};
    }

    static QJsonObject subscription(const QString& table, const QString& event = "*") {
        return {{"event", event}, {"schema", "public"}, {"table", table}};
    }

    // A hand-made web socket client, for what QWebSocket will not do: send unmasked frames or
    // stop reading. Returns the upgrade answer's status.
    int rawUpgrade(QTcpSocket& socket, const QByteArray& webSocketKey) {
        socket.connectToHost(m_server.url().host(), quint16(m_server.url().port()));
        if (!socket.waitForConnected(5000))
            return 0;
        socket.write(RawHttp::request(
            m_server.url(), "GET", "/realtime/v1/websocket?vsn=1.0.0&apikey=" + m_server.anonKey(),
            {{"Upgrade", "websocket"},
             {"Connection", "Upgrade"},
             {"Sec-WebSocket-Key", webSocketKey},
             {"Sec-WebSocket-Version", "13"}},
            {}, true));
        QByteArray head;
        while (!head.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
            head += socket.readAll();
        // "HTTP/1.1 " is nine characters long, so the three from index 9 are the status: "HTTP/1.1
        // 101 ..." gives 101. A missing or foreign answer gives 0.
        return head.startsWith("HTTP/1.1 ") ? head.mid(9, 3).toInt() : 0;
    }

    // Encodes one client frame. The default first byte 0x81 is a final text frame; 0x89 makes it a
    // ping. Lengths take one byte or the 16-bit form, so the payload must not exceed 65535 bytes.
    static QByteArray textFrame(const QByteArray& payload, bool masked = true,
                                char finAndOpcode = char(0x81)) {
        QByteArray frame(1, finAndOpcode);
        const int maskBit = masked ? 0x80 : 0;
        if (payload.size() < 126) {
            frame += char(maskBit | int(payload.size()));
        } else {
            // The marker 126 says that a two-byte length follows, high byte first. A masked
            // payload of 300 bytes gives 0xFE, 0x01, 0x2C, since 300 is 1 * 256 + 44.
            frame += char(maskBit | 126);
            frame += char(payload.size() >> 8);
            frame += char(payload.size() & 0xff);
        }
        QByteArray body = payload;
        if (masked) {
            const char mask[4] = {0x12, 0x34, 0x56, 0x78};
            // The mask goes into the frame ahead of the body, and the receiver applies the same
            // XOR again to get the payload back. Any four bytes would do, and fixed ones keep the
            // runs repeatable.
            frame.append(mask, 4);
            for (qsizetype i = 0; i < body.size(); ++i)
                body[i] = char(body[i] ^ mask[i % 4]);
        }
        return frame + body;
    }

    // Like subscription(), but with a filter in the form column=eq.value, which limits the changes
    // to matching rows.
    static QJsonObject filtered(const QString& table, const QString& filter) {
        return {{"event", "*"}, {"schema", "public"}, {"table", table}, {"filter", filter}};
    }

    // Makes a change through the REST endpoint with the service key and returns the HTTP status.
    // It blocks this thread, so events caused by the write reach a Client only at its next wait.
    int write(const QByteArray& method, const QByteArray& target, const QByteArray& body) {
        return RawHttp::send(
                   m_server.url(), method, target,
                   {{"apikey", m_server.serviceKey()}, {"Content-Type", "application/json"}}, body)
            .status;
    }

private slots:
    // Qt Test runs this slot before the others and skips them if it fails, so the tests can rely
    // on a running server.
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.error())); }

    void joinIsAnsweredWithSubscriptionIDs() {
        auto client = connected();
        QVERIFY(client);
        client->send(joinMessage(
            "realtime:board", {subscription("sms"), subscription("plotboard-settings", "UPDATE")}));
        const QJsonObject reply = client->reply("1");
        QCOMPARE(reply.value("topic").toString(), "realtime:board");
        QCOMPARE(reply.value("join_ref").toString(), "1");
        const QJsonObject payload = reply.value("payload").toObject();
        QCOMPARE(payload.value("status").toString(), "ok");
        const QJsonArray granted =
            payload.value("response").toObject().value("postgres_changes").toArray();
        // The grants come back in the order of the request, which lets the second one be checked
        // by index.
        QCOMPARE(granted.size(), 2);
        QCOMPARE(granted[1].toObject().value("table").toString(), "plotboard-settings");
        QCOMPARE(granted[1].toObject().value("event").toString(), "UPDATE");
        // The ids must differ so that a client can tell its subscriptions apart. If both were
        // missing, they would read as 0 and this check would fail too.
        QVERIFY(granted[0].toObject().value("id").toInteger() !=
                granted[1].toObject().value("id").toInteger());
    }

    // Qt Test pairs this slot with refusedJoins by its name and runs that test once per row. The
    // reason column holds only a part of the expected text, so the wording around it may change.
    void refusedJoins_data() {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown table")
            << joinMessage("realtime:x", {subscription("users")}) << "Unknown table";
        QTest::newRow("internal change log")
            << joinMessage("realtime:x", {subscription("_changes")}) << "Unknown table";
        QTest::newRow("unknown event")
            << joinMessage("realtime:x", {subscription("sms", "TRUNCATE")}) << "Unknown event";
        QTest::newRow("other schema")
            << joinMessage("realtime:x",
                           {QJsonObject{{"event", "*"}, {"schema", "auth"}, {"table", "sms"}}})
            << "Unknown schema";
        QTest::newRow("filter other than eq")
            << joinMessage("realtime:x", {QJsonObject{{"event", "*"},
                                                      {"schema", "public"},
                                                      {"table", "sms"},
                                                      {"filter", "id=gt.4"}}})
            << "Only filters";
        QTest::newRow("filter on unknown column")
            << joinMessage("realtime:x", {QJsonObject{{"event", "*"},
                                                      {"schema", "public"},
                                                      {"table", "sms"},
                                                      {"filter", "password=eq.x"}}})
            << "A filter needs";
        QTest::newRow("not a list")
            << QJsonObject{{"topic", "realtime:x"},
                           {"event", "phx_join"},
                           {"payload",
                            QJsonObject{{"config", QJsonObject{{"postgres_changes", "sms"}}}}},
                           {"ref", "1"}}
            << "must be a list";
        // 1025 characters is one more than 1 KB, the smallest length that has to be refused.
        QTest::newRow("filter value over 1 KB")
            << joinMessage("realtime:x", {filtered("sms", "content=eq." + QString(1025, u'a'))})
            << "Filter value too long";
        // The column exists and the operator is allowed, so this row gets as far as converting the
        // value. "far" is not a number, which location needs.
        QTest::newRow("filter value not of the column's type")
            << joinMessage("realtime:x", {filtered("sms", "location=eq.far")}) << "invalid input";
        QTest::newRow("unknown topic") << QJsonObject{{"topic", "room:lobby"},
                                                      {"event", "phx_join"},
                                                      {"payload", QJsonObject()},
                                                      {"ref", "1"}}
                                       << "unmatched topic";
    }

    void refusedJoins() {
        QFETCH(QJsonObject, message);
        QFETCH(QString, reason);
        auto client = connected();
        QVERIFY(client);
        client->send(message);
        const QJsonObject payload = client->reply("1").value("payload").toObject();
        QCOMPARE(payload.value("status").toString(), "error");
        QVERIFY2(payload.value("response").toObject().value("reason").toString().contains(reason),
                 qPrintable(QJsonDocument(payload).toJson()));
    }

    // Garbage is ignored and costs the client nothing: the socket still answers afterwards.
    void malformedMessagesAreIgnored() {
        auto client = connected();
        QVERIFY(client);
        // The inputs go from text that is no JSON, through JSON of the wrong shape, to fields of
        // the wrong type. The last one is 200000 opening brackets, a nesting deep enough to
        // trouble a recursive parser, yet far below the two megabytes that close the socket in the
        // next test.
        for (const QString& text :
             {QStringLiteral("not json"), QStringLiteral("[1,2,3]"), QStringLiteral("{}"),
              QStringLiteral(R"({"topic":5,"event":"heartbeat","ref":"9"})"),
              QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","payload":[],"ref":"9"})"),
              QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","ref":{"a":1}})"),
              QString(200000, u'[')})
            client->socket->sendTextMessage(text);
        // Messages on one socket are handled in order, so the answer to ref 42 also shows that the
        // server got past the malformed ones.
        client->send({{"topic", "phoenix"},
                      {"event", "heartbeat"},
                      {"payload", QJsonObject()},
                      {"ref", "42"}});
        const QJsonObject reply = client->reply("42");
        QCOMPARE(reply.value("topic").toString(), "phoenix");
        QCOMPARE(reply.value("payload").toObject().value("status").toString(), "ok");
        QCOMPARE(client->socket->state(), QAbstractSocket::ConnectedState);
    }

    void oversizedAndBinaryMessagesClose_data() {
        QTest::addColumn<bool>("binary");
        QTest::newRow("two megabytes of text") << false;
        QTest::newRow("binary frame") << true;
    }

    void oversizedAndBinaryMessagesClose() {
        QFETCH(bool, binary);
        auto client = connected();
        QVERIFY(client);
        // Created before sending, so that a quick close is not missed.
        QSignalSpy closed(client->socket.get(), &QWebSocket::disconnected);
        if (binary)
            client->socket->sendBinaryMessage("\x01\x02");
        else
            client->socket->sendTextMessage(QString(2 * 1024 * 1024, u'a'));
        QVERIFY(closed.wait(5000));
    }

    // Changes reach the channels that asked for them, after the commit, and only then.
    void changesFollowSubscriptions() {
        auto client = connected();
        QVERIFY(client);
        client->send(joinMessage("realtime:settings", {subscription("plotboard-settings")}));
        QCOMPARE(client->reply("1").value("payload").toObject().value("status").toString(), "ok");

        // The sms row is written first on purpose. If it were announced by mistake, it would come
        // ahead of the settings change and fail the table check below.
        QCOMPARE(write("POST", "/rest/v1/sms", R"({"id":77,"content":"x"})"), 201);
        QCOMPARE(
            write("POST", "/rest/v1/plotboard-settings", R"({"key":"stream-title","value":"A"})"),
            201);
        const QJsonObject change = client->change();
        const QJsonObject data = change.value("payload").toObject().value("data").toObject();
        QCOMPARE(data.value("table").toString(), "plotboard-settings");
        QCOMPARE(data.value("type").toString(), "INSERT");
        QCOMPARE(data.value("record").toObject().value("value").toString(), "A");
        QVERIFY(!data.value("columns").toArray().isEmpty());
        QVERIFY(client->change().isEmpty()); // nothing about sms

        // A write that fails as a whole (the second row repeats a key) announces nothing.
        QCOMPARE(write("POST", "/rest/v1/plotboard-settings",
                       R"([{"key":"other","value":"1"},{"key":"stream-title","value":"B"}])"),
                 409);
        QVERIFY(client->change().isEmpty());

        // After leaving, nothing more arrives.
        client->send({{"topic", "realtime:settings"},
                      {"event", "phx_leave"},
                      {"payload", QJsonObject()},
                      {"ref", "2"}});
        // The reply is awaited before the next write; otherwise that write could still be
        // announced rightly.
        QCOMPARE(client->reply("2").value("payload").toObject().value("status").toString(), "ok");
        QCOMPARE(
            write("PATCH", "/rest/v1/plotboard-settings?key=eq.stream-title", R"({"value":"C"})"),
            204);
        QVERIFY(client->change().isEmpty());
    }

    void upgradeNeedsAValidKey_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<int>("status");
        // The rows below replace the key at index 2 and the version at index 3, so the order of
        // this list matters.
        const Headers upgrade = {{"Upgrade", "websocket"},
                                 {"Connection", "Upgrade"},
                                 {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                 {"Sec-WebSocket-Version", "13"}};
        QTest::newRow("wrong key") << QByteArray("apikey=wrong&vsn=1.0.0") << upgrade << 401;
        QTest::newRow("no key") << QByteArray("vsn=1.0.0") << upgrade << 401;
        // ANON is a placeholder that the test replaces with the server's real key. The empty
        // header list makes this an ordinary GET, which is told to upgrade.
        QTest::newRow("valid key, no upgrade") << QByteArray("apikey=ANON") << Headers() << 426;
        // The header must be the base64 form of exactly 16 bytes. The first value is too short,
        // the second has 20 characters and so holds only 15 bytes, and the third uses characters
        // outside the alphabet.
        for (const QByteArray& webSocketKey :
             {QByteArray("short"), QByteArray("MTIzNDU2Nzg5MDEyMzQ1"),
              QByteArray("!!!!!!!!!!!!!!!!!!!!!!==")}) {
            Headers malformed = upgrade;
            malformed[2].second = webSocketKey;
            QTest::newRow("Sec-WebSocket-Key " + webSocketKey)
                << QByteArray("apikey=ANON&vsn=1.0.0") << malformed << 400;
        }
        // RFC 6455: another version is answered with the one this server speaks.
        for (const QByteArray& version : {QByteArray("8"), QByteArray("")}) {
            Headers other = upgrade;
            other[3].second = version;
            QTest::newRow("Sec-WebSocket-Version '" + version + "'")
                << QByteArray("apikey=ANON&vsn=1.0.0") << other << 426;
        }
    }

    void upgradeNeedsAValidKey() {
        QFETCH(QByteArray, query);
        QFETCH(Headers, headers);
        QFETCH(int, status);
        query.replace("ANON", m_server.anonKey());
        const RawResponse response =
            RawHttp::send(m_server.url(), "GET", "/realtime/v1/websocket?" + query, headers);
        QCOMPARE(response.status, status);
        // Only a request that tried to upgrade with another version has to be told the supported
        // one. The row without upgrade headers also gets 426 but is left out here.
        if (status == 426 && !headers.isEmpty())
            QCOMPARE(response.header("Sec-WebSocket-Version"), QByteArray("13"));
        // The server keeps serving after refusing.
        QCOMPARE(RawHttp::send(m_server.url(), "GET", "/rest/v1/sms?select=id&limit=1",
                               {{"apikey", m_server.anonKey()}})
                     .status,
                 200);
    }

    // RFC 6455: a client's frames are masked; an unmasked one ends the connection.
    void unmaskedFrameCloses() {
        QTcpSocket socket;
        QCOMPARE(rawUpgrade(socket, "dGhlIHNhbXBsZSBub25jZQ=="), 101);
        const QByteArray heartbeat =
            R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"1"})";
        socket.write(textFrame(heartbeat, false));
        QByteArray received;
        // Each poll reads first and checks the state second, so bytes that came along with the
        // disconnect are still collected. The extra parentheses keep the comma expression a single
        // macro argument.
        QTRY_VERIFY_WITH_TIMEOUT(
            (received += socket.readAll(), socket.state() == QAbstractSocket::UnconnectedState),
            5000);
        QVERIFY2(!received.contains("phx_reply"), received.constData());
        // 0x88 is a final close frame and 0x02 its length. The code follows high byte first:
        // 0x03EA is 3 * 256 + 234, or 1002, a protocol error.
        QVERIFY(received.endsWith("\x88\x02\x03\xea")); // a close frame, 1002
    }

    // Frames sent right behind the upgrade request, in the same packet, are read.
    void framesBehindTheUpgradeAreRead() {
        QTcpSocket socket;
        // rawUpgrade() waits for the answer before it returns, so it cannot be used here. The
        // request and both frames have to leave in a single write.
        socket.connectToHost(m_server.url().host(), quint16(m_server.url().port()));
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray heartbeat =
            R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"7"})";
        socket.write(
            RawHttp::request(m_server.url(), "GET",
                             "/realtime/v1/websocket?vsn=1.0.0&apikey=" + m_server.anonKey(),
                             {{"Upgrade", "websocket"},
                              {"Connection", "Upgrade"},
                              {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                              {"Sec-WebSocket-Version", "13"}},
                             {}, true) +
            textFrame(heartbeat) + textFrame(heartbeat));
        QByteArray received;
        // Both heartbeats carry the same ref, so the replies are counted. Two of them show that
        // the server goes on past the first frame left over from the request.
        QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll(), received.count("phx_reply") == 2),
                                 5000);
        QVERIFY(received.startsWith("HTTP/1.1 101 "));
        // RFC 6455 derives this value from the Sec-WebSocket-Key sent above, so the two must be
        // changed together.
        QVERIFY(received.contains("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    }

    // A client that sends pings and reads none of the pongs is no longer read once 8 MiB of
    // them wait: what it sends then waits in the network, not in the server.
    void pongsToANonReaderAreBounded() {
        QTcpSocket socket;
        QCOMPARE(rawUpgrade(socket, "dGhlIHNhbXBsZSBub25jZQ=="), 101);
        // Qt stops reading from the network at 4 KiB, and this test never empties that buffer. The
        // pongs therefore back up through the network to the server.
        socket.setReadBufferSize(4096);
        // 125 bytes is the largest payload a ping may have. With two header bytes and four of
        // mask, a frame takes 131 bytes, so a burst is 1,048,000 bytes.
        const QByteArray burst = textFrame(QByteArray(125, 'p'), true, char(0x89)).repeated(8000);
        constexpr qint64 flood = 64 * 1024 * 1024;
        qint64 queued = 0;
        QElapsedTimer timer;
        timer.start();
        // However slow the machine, a server that reads on takes it all; one that holds back
        // stops at its 8 MiB and the network's buffers.
        while (queued - socket.bytesToWrite() < flood && !timer.hasExpired(10000) &&
               socket.state() == QAbstractSocket::ConnectedState) {
            // Topping up only when less than one burst is left keeps this process from buffering
            // the whole flood itself.
            if (socket.bytesToWrite() < burst.size()) {
                socket.write(burst);
                queued += burst.size();
            }
            socket.waitForBytesWritten(100);
        }
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        // A pong to such a ping takes 127 bytes, so about 66,000 of them fill 8 MiB, caused by
        // under 9 MB of pings. The 48 MiB limit leaves wide room for network buffers on top, yet
        // stays clearly below the 64 MiB that a server reading on would take.
        const qint64 taken = queued - socket.bytesToWrite();
        QVERIFY2(taken < 48 * 1024 * 1024, qPrintable(QString::number(taken)));
    }

    // Each event carries the row as its write left it, even when later writes of the same row
    // were committed before the event went out.
    void eventsCarryTheRowAsWritten() {
        auto client = connected();
        QVERIFY(client);
        client->send(joinMessage("realtime:board", {subscription("sms")}));
        QCOMPARE(client->reply("1").value("payload").toObject().value("status").toString(), "ok");

        const QList<QPair<QByteArray, QByteArray>> headers = {{"apikey", m_server.serviceKey()},
                                                              {"Content-Type", "application/json"}};
        const QUrl url = m_server.url();
        // The four requests go out back to back without waiting for answers, so later writes can
        // be committed before the first event is sent. An event that looked the row up at sending
        // time would then show "third" or no row at all.
        const QByteArray requests =
            RawHttp::request(url, "POST", "/rest/v1/sms", headers,
                             R"({"id":501,"content":"first"})", true) +
            RawHttp::request(url, "PATCH", "/rest/v1/sms?id=eq.501", headers,
                             R"({"content":"second"})", true) +
            RawHttp::request(url, "PATCH", "/rest/v1/sms?id=eq.501", headers,
                             R"({"content":"third"})", true) +
            RawHttp::request(url, "DELETE", "/rest/v1/sms?id=eq.501", headers, {}, false);
        const QList<RawResponse> answers = RawHttp::pipeline(url, requests, 4);
        QCOMPARE(answers.size(), 4);

        QStringList seen;
        for (int i = 0; i < 4; ++i) {
            const QJsonObject data =
                client->change().value("payload").toObject().value("data").toObject();
            const QString type = data.value("type").toString();
            // A deleted row has no new state, so its id is taken from old_record. The list also
            // fixes the order of the events, and a missing one would leave an entry without type
            // or content.
            seen << type + ' ' +
                        (type == "DELETE"
                             ? QString::number(
                                   data.value("old_record").toObject().value("id").toInteger())
                             : data.value("record").toObject().value("content").toString());
        }
        QCOMPARE(seen,
                 QStringList({"INSERT first", "UPDATE second", "UPDATE third", "DELETE 501"}));
    }

    // A filter compares values of the column's type, not their texts.
    void filtersCompareTypedValues_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("heard");
        QTest::newRow("float 0.1")
            << "location=eq.0.1" << QByteArray(R"({"location":0.1})") << true;
        QTest::newRow("float written 2.50")
            << "location=eq.2.50" << QByteArray(R"({"location":2.5})") << true;
        QTest::newRow("float other")
            << "location=eq.0.1" << QByteArray(R"({"location":0.2})") << false;
        QTest::newRow("bigint with zeros")
            << "row_position=eq.007" << QByteArray(R"({"row_position":7})") << true;
        // 10:00 at offset +01 is 09:00 UTC, so both spellings name the same instant although their
        // texts differ.
        QTest::newRow("timestamp spelled otherwise")
            << "archived_at=eq.2026-03-01 10:00:00+01"
            << QByteArray(R"({"archived_at":"2026-03-01T09:00:00Z"})") << true;
        // As in SQL, comparing with null is never true, so even a row whose label is null stays
        // unheard.
        QTest::newRow("null is equal to nothing")
            << "row_label=eq.null" << QByteArray(R"({"row_label":null})") << false;
    }

    void filtersCompareTypedValues() {
        QFETCH(QString, filter);
        QFETCH(QByteArray, row);
        QFETCH(bool, heard);
        auto client = connected();
        QVERIFY(client);
        client->send(joinMessage(
            "realtime:filtered",
            {QJsonObject{
                {"event", "INSERT"}, {"schema", "public"}, {"table", "sms"}, {"filter", filter}}}));
        QCOMPARE(client->reply("1").value("payload").toObject().value("status").toString(), "ok");
        QCOMPARE(write("POST", "/rest/v1/sms", row), 201);
        // For rows that must not be heard, this waits out the whole timeout of change().
        QCOMPARE(!client->change().isEmpty(), heard);
    }

    // One socket's subscriptions are capped, whatever channels they are spread over.
    void subscriptionsPerSocketAreCapped() {
        auto client = connected();
        QVERIFY(client);
        QJsonArray sixty;
        // Sixty fit on one socket but 120 do not, so the two joins together pass the cap while
        // each stays below it. Equal subscriptions count separately.
        for (int i = 0; i < 60; ++i)
            sixty.append(subscription("sms"));
        client->send(joinMessage("realtime:a", sixty, "1"));
        QCOMPARE(client->reply("1").value("payload").toObject().value("status").toString(), "ok");
        client->send(joinMessage("realtime:b", sixty, "2"));
        const QJsonObject refused = client->reply("2").value("payload").toObject();
        QCOMPARE(refused.value("status").toString(), "error");
        QVERIFY(refused.value("response")
                    .toObject()
                    .value("reason")
                    .toString()
                    .contains("Too many subscriptions"));
        // Joining the first topic again replaces its subscriptions rather than adding to them.
        client->send(joinMessage("realtime:a", sixty, "3"));
        QCOMPARE(client->reply("3").value("payload").toObject().value("status").toString(), "ok");
    }

    // A subscriber that stops reading is closed once its unsent events pass the cap; the
    // others hear every change.
    void laggingSubscriberIsClosed() {
        auto reader = connected();
        QVERIFY(reader);
        // Limited to INSERT, so the DELETE that tidies up at the end is not announced to this
        // client.
        reader->send(joinMessage("realtime:board", {subscription("sms", "INSERT")}));
        QCOMPARE(reader->reply("1").value("payload").toObject().value("status").toString(), "ok");

        QTcpSocket lagging;
        QCOMPARE(rawUpgrade(lagging, "dGhlIHNhbXBsZSBub25jZQ=="), 101);
        // The small read buffer is what makes this client lag: events pile up in the network first
        // and then in the server.
        lagging.setReadBufferSize(4096);
        lagging.write(textFrame(QJsonDocument(joinMessage("realtime:lag", {subscription("sms")}))
                                    .toJson(QJsonDocument::Compact)));

        // Forty rows of 1 MiB make 40 MiB of events, meant to exceed both the network's buffers
        // and the server's cap.
        constexpr int rows = 40;
        const QByteArray content(1024 * 1024, 'x');
        // The reader takes each change before the next write (writes block this thread).
        for (int i = 0; i < rows; ++i) {
            QCOMPARE(write("POST", "/rest/v1/sms",
                           R"({"id":)" + QByteArray::number(7000 + i) + R"(,"content":")" +
                               content + R"("})"),
                     201);
            // Allows 30 seconds instead of the short wait in change(), since each message holds a
            // megabyte. Comparing the id every time shows that the reader misses nothing and gets
            // the rows in order while the other socket is stuck.
            const QJsonObject change = reader->next(
                [](const QJsonObject& m) { return m.value("event") == "postgres_changes"; }, 30000);
            QCOMPARE(change.value("payload")
                         .toObject()
                         .value("data")
                         .toObject()
                         .value("record")
                         .toObject()
                         .value("id")
                         .toInteger(),
                     7000 + i);
        }

        // Read what the lagging socket was sent: the connection ends well before all of it.
        lagging.setReadBufferSize(0);
        qint64 received = 0;
        QTRY_VERIFY_WITH_TIMEOUT((received += lagging.readAll().size(),
                                  lagging.state() == QAbstractSocket::UnconnectedState),
                                 20000);
        // Fewer bytes than the contents alone would need proves that the server gave up before
        // sending every event.
        QVERIFY2(received < qint64(rows) * content.size(), qPrintable(QString::number(received)));
        // Takes the large rows out of the database that the other tests share.
        QCOMPARE(write("DELETE", "/rest/v1/sms?id=gte.7000&id=lt.8000", {}), 204);
    }

    // Protocol version 2.0.0: the same messages as arrays [join_ref, ref, topic, event, payload],
    // answered in that form.
    void versionTwoSpeaksArrays() {
        auto client = connected("2.0.0");
        QVERIFY(client);
        const auto sendArray = [&](const QJsonArray& message) {
            client->socket->sendTextMessage(
                QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        };
        sendArray({"1", "1", "realtime:board", "phx_join",
                   QJsonObject{
                       {"config", QJsonObject{{"postgres_changes",
                                               QJsonArray{subscription("plotboard-settings")}}}}}});
        const QJsonObject joined = client->reply("1");
        QVERIFY(joined.value("array").toBool());
        QCOMPARE(joined.value("join_ref").toString(), "1");
        QCOMPARE(joined.value("topic").toString(), "realtime:board");
        QCOMPARE(joined.value("payload").toObject().value("status").toString(), "ok");

        // A heartbeat belongs to no channel, so its join_ref is null. The ref alone is enough to
        // find the reply.
        sendArray({QJsonValue::Null, "2", "phoenix", "heartbeat", QJsonObject()});
        const QJsonObject beat = client->reply("2");
        QVERIFY(beat.value("array").toBool());
        QCOMPARE(beat.value("payload").toObject().value("status").toString(), "ok");

        QCOMPARE(write("POST", "/rest/v1/plotboard-settings", R"({"key":"vsn-two","value":"2"})"),
                 201);
        const QJsonObject change = client->change();
        QVERIFY(change.value("array").toBool());
        QCOMPARE(change.value("topic").toString(), "realtime:board");
        QCOMPARE(change.value("payload")
                     .toObject()
                     .value("data")
                     .toObject()
                     .value("record")
                     .toObject()
                     .value("value")
                     .toString(),
                 "2");

        // Object-form messages are not of this version: ignored, the socket stays.
        client->send({{"topic", "phoenix"},
                      {"event", "heartbeat"},
                      {"payload", QJsonObject()},
                      {"ref", "3"}});
        // Sent after the object-form message, so its reply shows that the server has already
        // passed over ref 3. The whole log is then searched, because reply() would have skipped an
        // answer to 3 without a word.
        sendArray({QJsonValue::Null, "4", "phoenix", "heartbeat", QJsonObject()});
        QVERIFY(!client->reply("4").isEmpty());
        QVERIFY(std::none_of(client->received.begin(), client->received.end(),
                             [](const QJsonObject& m) { return m.value("ref") == "3"; }));
    }

    // A version this server does not speak is closed at once rather than left unanswered.
    void unknownVersionIsClosed() {
        auto client = connected("3.0.0");
        // A client is returned, so the handshake itself succeeds. The refusal comes afterwards as
        // a close frame, whose code a web socket client can read.
        QVERIFY(client);
        QTRY_COMPARE_WITH_TIMEOUT(client->socket->state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(client->socket->closeCode(), QWebSocketProtocol::CloseCodeProtocolError);
    }
};

// Supplies a main() with an event loop but no GUI, which is enough for sockets and needs no
// display. The moc output is included below because the Q_OBJECT class is defined in this source
// file rather than in a header.
QTEST_GUILESS_MAIN(TestRealtime)
#include "tst_realtime.moc"
