/*
 * Six clients each send 40 PATCH requests, one after the other within a client but overlapping
 * between clients, all driven by the test's event loop. Each acknowledged write is noted with its
 * position. Once all replies are in, the server is killed and started again, and the positions it
 * then reports must equal the last ones it acknowledged.
 */
#include "rawhttp.h"
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

// Several clients writing at once lose nothing the server acknowledged, not even when the server
// is killed right after.
class TestDurability : public QObject {
    Q_OBJECT

private slots:
    void concurrentWritersAndAKill() {
        ServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.error()));

        constexpr int clients = 6;
        constexpr int writesPerClient = 40;
        const QByteArray key = server.anonKey();
        // One post per client, placed by every write; and one shared post all of them assign.
        const QByteArray posts =
            R"([{"id":1,"content":"a"},{"id":2,"content":"b"},{"id":3,"content":"c"},
                                     {"id":4,"content":"d"},{"id":5,"content":"e"},{"id":6,"content":"f"}])";
        QCOMPARE(RawHttp::send(
                     server.url(), "POST", "/rest/v1/sms",
                     {{"apikey", server.serviceKey()}, {"Content-Type", "application/json"}}, posts)
                     .status,
                 201);

        QList<QNetworkAccessManager*> managers;
        // A manager keeps its own connections, so the clients do not queue behind one another in a
        // shared pool.
        for (int c = 0; c < clients; ++c)
            managers << new QNetworkAccessManager(this);
        int acknowledged = 0;
        int failed = 0;
        QHash<int, int> lastAcknowledged; // post id -> position
        // Sends write n for one client; the reply's handler then calls it with n + 1, so a client
        // has one request under way and its acknowledgements arrive in order. It is a
        // std::function so that the lambda can call itself by name.
        std::function<void(int, int)> writeNext = [&](int client, int n) {
            if (n == writesPerClient)
                return;
            QUrl url = server.url();
            url.setPath(QStringLiteral("/rest/v1/sms"));
            url.setQuery(QStringLiteral("id=eq.%1").arg(client + 1));
            QNetworkRequest request(url);
            request.setRawHeader("apikey", key);
            request.setRawHeader("Authorization", "Bearer " + key);
            request.setRawHeader("Content-Type", "application/json");
            request.setRawHeader("Prefer", "return=minimal");
            const QByteArray body = R"({"row_label":"R","row_position":)" + QByteArray::number(n) +
                                    R"(,"location":null,"grid_section":null})";
            QNetworkReply* reply = managers[client]->sendCustomRequest(request, "PATCH", body);
            connect(reply, &QNetworkReply::finished, this, [&, reply, client, n] {
                reply->deleteLater();
                // A network failure leaves no status, which reads as 0 and counts as failed. The
                // chain goes on either way, so the total still reaches 6 * 40 = 240 and ends the
                // wait below.
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 204) {
                    ++acknowledged;
                    lastAcknowledged[client + 1] = n;
                } else {
                    ++failed;
                }
                writeNext(client, n + 1);
            });
        };
        for (int c = 0; c < clients; ++c)
            writeNext(c, 0);
        QTRY_COMPARE_WITH_TIMEOUT(acknowledged + failed, clients * writesPerClient, 60000);
        QCOMPARE(failed, 0);

        // The kill follows the last reply directly, so a write that was acknowledged but held only
        // in the process's memory would be missing after the restart.
        server.kill();
        QVERIFY2(server.restart(), qPrintable(server.error()));
        const RawResponse read =
            RawHttp::send(server.url(), "GET", "/rest/v1/sms?select=id,row_position&order=id",
                          {{"apikey", server.anonKey()}});
        const QJsonArray rows = QJsonDocument::fromJson(read.body).array();
        QCOMPARE(rows.size(), clients);
        for (const QJsonValue& row : rows) {
            const int id = row.toObject().value("id").toInt();
            // With no failed write the expected position is 39 for each post, the last n of its
            // client.
            QCOMPARE(row.toObject().value("row_position").toInt(), lastAcknowledged.value(id));
        }
    }
};

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
