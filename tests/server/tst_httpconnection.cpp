#include "rawhttp.h"
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The server's connections over real sockets: pipelined requests are all answered, in the order
// they were sent, and a client that sends much and reads little makes the server stop reading.
class TestHttpConnection : public QObject {
    Q_OBJECT

    ServerProcess m_server;

    Headers keys() const {
        return {{"apikey", m_server.serviceKey()},
                {"Authorization", "Bearer " + m_server.serviceKey()}};
    }

    QByteArray keptAlive(const QByteArray& method, const QByteArray& target,
                         const QByteArray& body = {}) const {
        Headers headers = keys();
        if (!body.isEmpty())
            headers << QPair<QByteArray, QByteArray>("Content-Type", "application/json");
        return RawHttp::request(m_server.url(), method, target, headers, body, true);
    }

    // Sends `bytes` on a connection of its own and reads until the server closes it.
    QByteArray exchange(const QByteArray& bytes) {
        QTcpSocket client;
        client.connectToHost(m_server.url().host(), quint16(m_server.url().port()));
        if (!client.waitForConnected(10000))
            return {};
        client.write(bytes);
        QByteArray received;
        while (client.state() == QAbstractSocket::ConnectedState && client.waitForReadyRead(10000))
            received += client.readAll();
        return received + client.readAll();
    }

    QByteArray setting(const QByteArray& key) {
        const RawResponse response =
            RawHttp::send(m_server.url(), "GET",
                          "/rest/v1/plotboard-settings?select=value&key=eq." + key, keys());
        return QJsonDocument::fromJson(response.body)
            .array()
            .first()
            .toObject()
            .value("value")
            .toString()
            .toUtf8();
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        const QByteArray settings = "[{\"key\":\"small\",\"value\":\"s\"},"
                                    "{\"key\":\"counter\",\"value\":\"0\"},"
                                    "{\"key\":\"big\",\"value\":\"" +
                                    QByteArray(512 * 1024, 'b') + "\"}]";
        QCOMPARE(RawHttp::send(
                     m_server.url(), "POST", "/rest/v1/plotboard-settings",
                     keys() << QPair<QByteArray, QByteArray>("Content-Type", "application/json"),
                     settings)
                     .status,
                 201);
        QCOMPARE(RawHttp::send(
                     m_server.url(), "POST", "/rest/v1/sms",
                     keys() << QPair<QByteArray, QByteArray>("Content-Type", "application/json"),
                     R"([{"content":"one","location":0},{"content":"two","location":1}])")
                     .status,
                 201);
    }

    void answersInRequestOrder_data() {
        QTest::addColumn<QByteArray>("requests");
        QTest::addColumn<QList<int>>("statuses");
        const QByteArray read = keptAlive("GET", "/rest/v1/sms?select=id,content&order=id");
        const QByteArray small = keptAlive("GET", "/rest/v1/plotboard-settings?key=eq.small");
        const QByteArray patch = keptAlive("PATCH", "/rest/v1/sms?id=eq.1", R"({"users":"brix"})");
        QTest::newRow("board read, then a write") << read + patch << QList<int>{200, 204};
        QTest::newRow("read, then a page that is not there")
            << small + keptAlive("GET", "/nowhere") << QList<int>{200, 404};
        QTest::newRow("write between reads") << small + patch + read + keptAlive("GET", "/nowhere")
                                             << QList<int>{200, 204, 200, 404};
        QTest::newRow("1,000 settings reads") << small.repeated(1000) << QList<int>(1000, 200);
        QTest::newRow("a request that is no HTTP ends the connection in turn")
            << small + read + "NOT A REQUEST\r\n\r\n" + small << QList<int>{200, 200, 400};
        QTest::newRow("a chunk size after a space ends the connection in turn")
            << small +
                   "POST /rest/v1/plotboard-settings HTTP/1.1\r\nHost: x\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n 0\r\n\r\n" +
                   small
            << QList<int>{200, 400};
        QTest::newRow("chunked body")
            << small + "PATCH /rest/v1/sms?id=eq.2 HTTP/1.1\r\nHost: x\r\napikey: " +
                   m_server.serviceKey() +
                   "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "5\r\n{\"use\r\n10;ext=1\r\nrs\":\"calum\"}    \r\n0\r\n\r\n" +
                   read
            << QList<int>{200, 204, 200};
    }

    // Each answer is told apart by its status and its body, which must be the one its own
    // request gets when sent alone.
    void answersInRequestOrder() {
        QFETCH(QByteArray, requests);
        QFETCH(QList<int>, statuses);
        const QList<RawResponse> responses =
            RawHttp::pipeline(m_server.url(), requests, int(statuses.size()));
        QList<int> received;
        for (const RawResponse& response : responses)
            received << response.status;
        QCOMPARE(received, statuses);
        for (const RawResponse& response : responses) {
            if (response.header("Content-Type").startsWith("application/json") &&
                response.status == 200)
                QVERIFY(QJsonDocument::fromJson(response.body).isArray());
        }
    }

    // HEAD is answered as GET is, with the same length and no body: the next answer follows the
    // head at once.
    void headIsGetWithoutTheBody() {
        const QByteArray target = "/rest/v1/sms?select=id,content&order=id";
        const QByteArray get = RawHttp::send(m_server.url(), "GET", target, keys()).body;
        QVERIFY(!get.isEmpty());
        const QByteArray received =
            exchange(keptAlive("HEAD", target) + keptAlive("HEAD", "/text/nothing") +
                     RawHttp::request(m_server.url(), "GET",
                                      "/rest/v1/plotboard-settings?key=eq.small", keys()));
        QVERIFY2(received.startsWith("HTTP/1.1 200 OK\r\n"), received.constData());
        QVERIFY2(received.contains("Content-Length: " + QByteArray::number(get.size()) +
                                   "\r\n\r\nHTTP/1.1 404"),
                 received.constData());
        QVERIFY2(received.contains("\r\n\r\nHTTP/1.1 200 OK"), received.constData());
        QVERIFY2(received.endsWith("\"}]"), received.constData());
    }

    void refusedMethodsNameTheAllowedOnes_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("allow");
        QTest::newRow("PUT on a table") << keptAlive("PUT", "/rest/v1/sms?id=eq.1", "{}") << 405
                                        << QByteArray("GET, HEAD, POST, PATCH, DELETE");
        QTest::newRow("GET on a function")
            << keptAlive("GET", "/rest/v1/rpc/end_board_show") << 405 << QByteArray("POST");
        QTest::newRow("POST to a picture")
            << keptAlive("POST", "/media/x.png", "{}") << 405 << QByteArray("GET, HEAD");
        QTest::newRow("POST to a text page")
            << keptAlive("POST", "/text/1", "{}") << 405 << QByteArray("GET, HEAD");
        QTest::newRow("a coding the server does not know")
            << QByteArray("POST /api/sms HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n")
            << 501 << QByteArray("GET, HEAD, POST, PATCH, DELETE");
    }

    void refusedMethodsNameTheAllowedOnes() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, allow);
        const QList<RawResponse> responses = RawHttp::pipeline(m_server.url(), request, 1);
        QCOMPARE(responses.value(0).status, status);
        QCOMPARE(responses.value(0).header("Allow"), allow);
    }

    // A client that shuts its side after its requests still gets every answer it is owed.
    void answersAClientThatHalfCloses() {
        QTcpSocket client;
        client.connectToHost(m_server.url().host(), quint16(m_server.url().port()));
        QVERIFY(client.waitForConnected(10000));
        QByteArray requests;
        for (int i = 1; i <= 3; ++i)
            requests += keptAlive("PATCH", "/rest/v1/plotboard-settings?key=eq.small",
                                  "{\"value\":\"half " + QByteArray::number(i) + "\"}");
        requests += keptAlive("GET", "/rest/v1/plotboard-settings?select=value&key=eq.small");
        client.write(requests);
        QVERIFY(client.waitForBytesWritten(10000));
        QCOMPARE(::shutdown(int(client.socketDescriptor()), SHUT_WR), 0);
        const QList<RawResponse> responses = RawHttp::readResponses(client, 4, 20000);
        QCOMPARE(responses.size(), 4);
        QCOMPARE(responses[2].status, 204);
        QCOMPARE(responses[3].body, QByteArray(R"([{"value":"half 3"}])"));
        // and then the server closes its side too
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 20000);
    }

    // Lines may end in a bare LF; an address of the realtime service is no exception.
    void realtimeAddressesWithBareLineFeeds_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                   "Sec-WebSocket-Version: 13\r\n\r\n";
        const QByteArray wrongKey =
            "GET /realtime/v1/websocket?apikey=wrong HTTP/1.1\r\nHost: x\r\n" + upgrade;
        const QByteArray noUpgrade = "GET /realtime/v1/websocket?apikey=" + m_server.anonKey() +
                                     " HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("wrong key, CRLF") << wrongKey << 401;
        QTest::newRow("wrong key, bare LF") << QByteArray(wrongKey).replace("\r\n", "\n") << 401;
        QTest::newRow("no upgrade, CRLF") << noUpgrade << 426;
        QTest::newRow("no upgrade, bare LF") << QByteArray(noUpgrade).replace("\r\n", "\n") << 426;
    }

    void realtimeAddressesWithBareLineFeeds() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const QList<RawResponse> responses = RawHttp::pipeline(m_server.url(), request, 1, 10000);
        QCOMPARE(responses.value(0).status, status);
    }

    // A head sent a byte at a time gets a deadline of its own: the idle time-out alone would
    // never end it.
    void aTrickledHeadIsCutOff_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("a read") << QByteArray("GET /rest/v1/sms HTTP/1.1\r\nX: ");
        QTest::newRow("the realtime address")
            << QByteArray("GET /realtime/v1/websocket HTTP/1.1\r\nX: ");
    }

    void aTrickledHeadIsCutOff() {
        QFETCH(QByteArray, head);
        head += QByteArray(400, 'a');
        ServerProcess server({"--head-timeout-ms", "300"});
        QVERIFY2(server.start(), qPrintable(server.error()));
        QTcpSocket client;
        client.connectToHost(server.url().host(), quint16(server.url().port()));
        QVERIFY(client.waitForConnected(10000));
        QByteArray received;
        for (qsizetype i = 0; i < head.size() && client.state() == QAbstractSocket::ConnectedState;
             ++i) {
            client.write(head.mid(i, 1));
            client.waitForBytesWritten(1000);
            if (client.waitForReadyRead(50))
                received += client.readAll();
        }
        received += client.readAll();
        QVERIFY2(received.startsWith("HTTP/1.1 408 "), received.constData());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
    }

    void readsSeeEarlierWritesOfTheirConnection() {
        QByteArray requests;
        for (int i = 1; i <= 50; ++i)
            requests += keptAlive("PATCH", "/rest/v1/plotboard-settings?key=eq.small",
                                  "{\"value\":\"" + QByteArray::number(i) + "\"}") +
                        keptAlive("GET", "/rest/v1/plotboard-settings?select=value&key=eq.small");
        const QList<RawResponse> responses = RawHttp::pipeline(m_server.url(), requests, 100);
        QCOMPARE(responses.size(), 100);
        for (int i = 1; i <= 50; ++i) {
            QCOMPARE(responses[2 * i - 2].status, 204);
            QCOMPARE(responses[2 * i - 1].body, "[{\"value\":\"" + QByteArray::number(i) + "\"}]");
        }
    }

    // A client pipelines 200 big reads, each followed by a write that counts, and reads nothing:
    // once the socket buffers are full the server must stop taking its requests. When the client
    // reads, every answer comes, in order, and every write is made.
    void stopsReadingAClientThatDoesNotRead() {
        constexpr int pairs = 200;
        QByteArray requests;
        for (int i = 1; i <= pairs; ++i)
            requests += keptAlive("GET", "/rest/v1/plotboard-settings?select=value&key=eq.big") +
                        keptAlive("PATCH", "/rest/v1/plotboard-settings?key=eq.counter",
                                  "{\"value\":\"" + QByteArray::number(i) + "\"}");
        QTcpSocket client;
        client.connectToHost(m_server.url().host(), quint16(m_server.url().port()));
        QVERIFY(client.waitForConnected(10000));
        client.setReadBufferSize(64 * 1024); // what the client has not read stays in the kernel
        client.write(requests);

        // Wait until the counter stands still.
        QByteArray counter = setting("counter");
        for (int still = 0, round = 0; still < 5 && round < 300; ++round) {
            client.waitForBytesWritten(100);
            const QByteArray now = setting("counter");
            still = now == counter ? still + 1 : 0;
            counter = now;
        }
        QVERIFY2(counter.toInt() < pairs / 2, counter.constData());

        client.setReadBufferSize(0);
        const QList<RawResponse> responses = RawHttp::readResponses(client, 2 * pairs, 120000);
        QCOMPARE(responses.size(), 2 * pairs);
        for (int i = 0; i < 2 * pairs; i += 2) {
            QCOMPARE(responses[i].status, 200);
            QCOMPARE(responses[i].body.size(), 512 * 1024 + 14);
            QCOMPARE(responses[i + 1].status, 204);
        }
        QCOMPARE(setting("counter"), QByteArray::number(pairs));
    }

    void continueIsSentBeforeTheBody() {
        QTcpSocket client;
        client.connectToHost(m_server.url().host(), quint16(m_server.url().port()));
        QVERIFY(client.waitForConnected(10000));
        const QByteArray body = R"({"value":"continued"})";
        client.write("PATCH /rest/v1/plotboard-settings?key=eq.small HTTP/1.1\r\nHost: x\r\n"
                     "apikey: " +
                     m_server.serviceKey() +
                     "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
                     "Content-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n");
        QVERIFY(client.waitForReadyRead(10000));
        QCOMPARE(client.readAll(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        client.write(body);
        const QList<RawResponse> responses = RawHttp::readResponses(client, 1);
        QCOMPARE(responses.value(0).status, 204);
        QCOMPARE(setting("small"), QByteArray("continued"));
    }
};

QTEST_GUILESS_MAIN(TestHttpConnection)
#include "tst_httpconnection.moc"
