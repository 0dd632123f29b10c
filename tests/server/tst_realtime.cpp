#include "rawhttp.h"
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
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

    struct Client {
        std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
        QList<QJsonObject> received;
        int seen = 0; // messages already handed out by next()

        // The next message that satisfies `test` (skipping others), or an empty object.
        QJsonObject next(const std::function<bool(const QJsonObject&)>& test,
                         int timeoutMs = 5000) {
            QElapsedTimer timer;
            timer.start();
            for (;;) {
                while (seen < received.size()) {
                    const QJsonObject message = received.at(seen++);
                    if (test(message))
                        return message;
                }
                if (timer.hasExpired(timeoutMs))
                    return {};
                QTest::qWait(10);
            }
        }
        QJsonObject reply(const QString& ref) {
            return next([ref](const QJsonObject& m) {
                return m.value("event") == "phx_reply" && m.value("ref") == ref;
            });
        }
        QJsonObject change() {
            return next([](const QJsonObject& m) { return m.value("event") == "postgres_changes"; },
                        1500);
        }
        void send(const QJsonObject& message) {
            socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson()));
        }
    };

    QUrl socketURL(const QByteArray& key) const {
        QUrl url = m_server.url();
        url.setScheme("ws");
        url.setPath("/realtime/v1/websocket");
        url.setQuery("apikey=" + QString::fromLatin1(key) + "&vsn=1.0.0");
        return url;
    }

    std::unique_ptr<Client> connected() {
        auto client = std::make_unique<Client>();
        Client* raw = client.get();
        connect(raw->socket.get(), &QWebSocket::textMessageReceived, this,
                [raw](const QString& text) {
                    raw->received << QJsonDocument::fromJson(text.toUtf8()).object();
                });
        QSignalSpy open(raw->socket.get(), &QWebSocket::connected);
        raw->socket->open(socketURL(m_server.anonKey()));
        if (!open.wait(5000))
            return nullptr;
        return client;
    }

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

    int write(const QByteArray& method, const QByteArray& target, const QByteArray& body) {
        return RawHttp::send(
                   m_server.url(), method, target,
                   {{"apikey", m_server.serviceKey()}, {"Content-Type", "application/json"}}, body)
            .status;
    }

private slots:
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
        QCOMPARE(granted.size(), 2);
        QCOMPARE(granted[1].toObject().value("table").toString(), "plotboard-settings");
        QCOMPARE(granted[1].toObject().value("event").toString(), "UPDATE");
        QVERIFY(granted[0].toObject().value("id").toInteger() !=
                granted[1].toObject().value("id").toInteger());
    }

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
        for (const QString& text :
             {QStringLiteral("not json"), QStringLiteral("[1,2,3]"), QStringLiteral("{}"),
              QStringLiteral(R"({"topic":5,"event":"heartbeat","ref":"9"})"),
              QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","payload":[],"ref":"9"})"),
              QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","ref":{"a":1}})"),
              QString(200000, u'[')})
            client->socket->sendTextMessage(text);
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
        const Headers upgrade = {{"Upgrade", "websocket"},
                                 {"Connection", "Upgrade"},
                                 {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                 {"Sec-WebSocket-Version", "13"}};
        QTest::newRow("wrong key") << QByteArray("apikey=wrong&vsn=1.0.0") << upgrade << 401;
        QTest::newRow("no key") << QByteArray("vsn=1.0.0") << upgrade << 401;
        QTest::newRow("valid key, no upgrade") << QByteArray("apikey=ANON") << Headers() << 426;
    }

    void upgradeNeedsAValidKey() {
        QFETCH(QByteArray, query);
        QFETCH(Headers, headers);
        QFETCH(int, status);
        query.replace("ANON", m_server.anonKey());
        const RawResponse response =
            RawHttp::send(m_server.url(), "GET", "/realtime/v1/websocket?" + query, headers);
        QCOMPARE(response.status, status);
        // The server keeps serving after refusing.
        QCOMPARE(RawHttp::send(m_server.url(), "GET", "/rest/v1/sms?select=id&limit=1",
                               {{"apikey", m_server.anonKey()}})
                     .status,
                 200);
    }
};

QTEST_GUILESS_MAIN(TestRealtime)
#include "tst_realtime.moc"
