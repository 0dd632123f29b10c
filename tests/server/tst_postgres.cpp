#include "postgrescluster.h"
#include "rawhttp.h"
#include "scriptedserver.h"
#include "serverprocess.h"
#include "testimages.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWebSocket>

namespace {

QByteArray newSid() {
    return "SMplotboard" + QUuid::createUuid().toString(QUuid::Id128).toUpper().toLatin1();
}

// A message as the SMS provider posts it, its body and fields form-encoded.
QByteArray messageForm(const QList<QPair<QByteArray, QByteArray>>& fields) {
    QByteArray body = "From=%2B15555550100&To=%2B15555550199";
    for (const auto& [name, value] : fields)
        body += '&' + name + '=' + QUrl::toPercentEncoding(QString::fromUtf8(value));
    return body;
}

// The ingestion request sent to the server, its answer not yet read.
std::unique_ptr<QTcpSocket> startIngesting(const ServerProcess& server, const QByteArray& form) {
    return RawHttp::sendUnanswered(server.url(), "POST", "/api/sms",
                                   {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
}

} // namespace

// What only the PostgreSQL engine has: its address kept secret, and a database that outlives the
// server. The engine's REST, ingestion and realtime behaviour is tested by those suites' runs on
// PostgreSQL.
class TestPostgres : public QObject {
    Q_OBJECT

    static QJsonObject data(const QJsonObject& message) {
        return message.value("payload").toObject().value("data").toObject();
    }

    static RawResponse send(ServerProcess& server, const QByteArray& method,
                            const QByteArray& target, const QByteArray& body = {}) {
        return RawHttp::send(server.url(), method, target,
                             {{"apikey", server.serviceKey()},
                              {"Authorization", "Bearer " + server.serviceKey()},
                              {"Content-Type", "application/json"},
                              {"Prefer", "return=representation"}},
                             body);
    }

    // Joins the board's changes of `sms` on the server's realtime endpoint; every message heard
    // is added to `received`.
    void subscribe(QWebSocket& socket, const ServerProcess& server, QList<QJsonObject>& received) {
        connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString& text) {
            received << QJsonDocument::fromJson(text.toUtf8()).object();
        });
        QUrl address = server.url();
        address.setScheme("ws");
        address.setPath("/realtime/v1/websocket");
        address.setQuery("apikey=" + QString::fromLatin1(server.anonKey()) + "&vsn=1.0.0");
        socket.open(address);
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, 10000);
        const QJsonObject changes{{"event", "*"}, {"schema", "public"}, {"table", "sms"}};
        const QJsonObject join{
            {"topic", "realtime:board"},
            {"event", "phx_join"},
            {"payload",
             QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray{changes}}}}}},
            {"ref", "1"},
            {"join_ref", "1"}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson()));
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 10000);
        QCOMPARE(received.first().value("event").toString(), QStringLiteral("phx_reply"));
    }

    // The contents of the posts announced so far.
    static QStringList heard(const QList<QJsonObject>& received) {
        QStringList contents;
        for (const QJsonObject& message : received) {
            if (message.value("event").toString() == u"postgres_changes")
                contents << data(message).value("record")["content"].toString();
        }
        return contents;
    }

    static QStringList contents(ServerProcess& server) {
        QStringList result;
        const RawResponse posts = send(server, "GET", "/rest/v1/sms?select=content&order=id");
        for (const QJsonValue post : QJsonDocument::fromJson(posts.body).array())
            result << post["content"].toString();
        return result;
    }

private slots:
    void initTestCase() {
        QVERIFY2(PostgresCluster::shared(), qPrintable(PostgresCluster::startError()));
    }

    // A server that cannot open the database says why, and never shows the password.
    void addressIsNeverPrinted_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("onCommandLine");
        const QString port = QString::number(PostgresCluster::shared()->port());
        QTest::newRow("no such database, from the environment")
            << "postgresql://postgres:pass-w0rd-kept@127.0.0.1:" + port + "/missing" << false;
        QTest::newRow("no such database, from --database")
            << "postgresql://postgres:pass-w0rd-kept@127.0.0.1:" + port + "/missing" << true;
        QTest::newRow("nothing listening")
            << QStringLiteral("postgresql://postgres:pass-w0rd-kept@127.0.0.1:1/board") << false;
    }

    void addressIsNeverPrinted() {
        QFETCH(QString, address);
        QFETCH(bool, onCommandLine);
        QTemporaryDir folder;
        QProcess server;
        QStringList arguments{"--db", folder.filePath("board.db"), "--port", "0"};
        if (onCommandLine) {
            arguments << "--database" << address;
        } else {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("PLOTBOARD_DATABASE_URL", address);
            server.setProcessEnvironment(environment);
        }
        server.start(ServerProcess::executable(), arguments);
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitCode(), 1);
        const QByteArray output = server.readAllStandardOutput() + server.readAllStandardError();
        QVERIFY2(output.contains("PostgreSQL"), output.constData());
        QVERIFY2(!output.contains("pass-w0rd"), output.constData());
        QVERIFY(!output.contains("listening"));
    }

    void onlyPostgresAddresses() {
        QTemporaryDir folder;
        QProcess server;
        server.start(ServerProcess::executable(), {"--db", folder.filePath("board.db"),
                                                   "--database", "mysql://root@localhost/board"});
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitCode(), 2);
        QVERIFY(server.readAllStandardError().contains("postgresql://"));
    }

    // Media stored through one server are served by every server on the database.
    void mediaWrittenOnAReadOnB() {
        ServerProcess a({}, ServerProcess::Engine::postgresql);
        QVERIFY2(a.start(), qPrintable(a.error()));
        ServerProcess b;
        b.shareDatabaseWith(a);
        QVERIFY2(b.start(), qPrintable(b.error()));
        const QByteArray image = TestImages::png(40, 30, QColor(0x33, 0x66, 0x99));
        const QByteArray sid = newSid();
        const RawResponse ingested = RawHttp::send(
            a.url(), "POST", "/api/sms", {{"Content-Type", "application/x-www-form-urlencoded"}},
            messageForm({{"Body", ""},
                         {"MessageSid", sid},
                         {"NumMedia", "1"},
                         {"MediaContentType0", "image/png"},
                         {"MediaUrl0", "data:image/png;base64," + image.toBase64()}}));
        QVERIFY2(ingested.status == 200, ingested.body.constData());
        const QJsonArray posts =
            QJsonDocument::fromJson(
                send(b, "GET", "/rest/v1/sms?select=content&twilio_sid=eq." + sid).body)
                .array();
        QCOMPARE(posts.size(), 1);
        const QUrl stored(QJsonDocument::fromJson(posts[0]["content"].toString().toUtf8())
                              .object()
                              .value("image-src")
                              .toString());
        QVERIFY2(stored.path().startsWith("/media/"), qPrintable(stored.toString()));
        const RawResponse onB = RawHttp::send(b.url(), "GET", stored.path().toUtf8());
        QCOMPARE(onB.status, 200);
        QCOMPARE(onB.header("Content-Type"), QByteArray("image/png"));
        QCOMPARE(onB.body, RawHttp::send(a.url(), "GET", stored.path().toUtf8()).body);
        QVERIFY(!QImage::fromData(onB.body).isNull());
        QCOMPARE(
            RawHttp::send(b.url(), "GET", "/media/00000000000000000000000000000000.png").status,
            404);
    }

    // The same message delivered to two servers at the same moment makes one post, one article,
    // one stored card image (the losing server drops the one it drew), and both deliveries are
    // told it was taken.
    void sameMessageOnBothAtOnce() {
        ServerProcess a({}, ServerProcess::Engine::postgresql);
        QVERIFY2(a.start(), qPrintable(a.error()));
        ServerProcess b;
        b.shareDatabaseWith(a);
        QVERIFY2(b.start(), qPrintable(b.error()));
        // The page is slow, so both servers are reading it when the first post is written.
        ScriptedServer slowPage([](const ScriptedServer::Request&) {
            return ScriptedServer::Answer{ScriptedServer::Answer::Kind::respond,
                                          200,
                                          "<title>Twice</title><p>Once only.</p>",
                                          {{"Content-Type", "text/html"}},
                                          500};
        });
        const QByteArray link = slowPage.url("/twice").toEncoded();
        for (int round = 0; round < 3; ++round) {
            const QByteArray sid = newSid();
            const QByteArray form = messageForm({{"Body", link}, {"MessageSid", sid}});
            const auto onA = startIngesting(a, form);
            const auto onB = startIngesting(b, form);
            QVERIFY(onA && onB);
            const RawResponse answerA = RawHttp::readResponses(*onA, 1).value(0);
            const RawResponse answerB = RawHttp::readResponses(*onB, 1).value(0);
            QVERIFY2(answerA.status == 200, answerA.body.constData());
            QVERIFY2(answerB.status == 200, answerB.body.constData());
            QCOMPARE(QJsonDocument::fromJson(
                         send(a, "GET", "/rest/v1/sms?select=id&twilio_sid=eq." + sid).body)
                         .array()
                         .size(),
                     1);
        }
        QCOMPARE(QJsonDocument::fromJson(
                     send(b, "GET", "/rest/v1/plotboard-articles?select=id&url=eq." + link).body)
                     .array()
                     .size(),
                 3);
        QStringList shown;
        for (const QJsonValue post :
             QJsonDocument::fromJson(send(a, "GET", "/rest/v1/sms?select=content").body).array()) {
            const QJsonObject content =
                QJsonDocument::fromJson(post[QStringLiteral("content")].toString().toUtf8())
                    .object();
            shown << QUrl(content[QStringLiteral("image-src")].toString()).fileName();
        }
        QStringList stored;
        {
            QSqlDatabase database = a.openDatabase("media");
            QSqlQuery media(database);
            QVERIFY(media.exec("SELECT name FROM plotboard.media"));
            while (media.next())
                stored << media.value(0).toString();
        }
        QSqlDatabase::removeDatabase("media");
        shown.sort();
        stored.sort();
        QCOMPARE(stored, shown);
    }

    // A write through one server reaches the realtime subscribers of another on the database,
    // with the row as written, in commit order; a write rolled back reaches nobody.
    void writeOnAHeardOnB() {
        ServerProcess a({}, ServerProcess::Engine::postgresql);
        QVERIFY2(a.start(), qPrintable(a.error()));
        ServerProcess b;
        b.shareDatabaseWith(a);
        QVERIFY2(b.start(), qPrintable(b.error()));

        QWebSocket socket;
        QList<QJsonObject> received;
        subscribe(socket, b, received);

        // Refused: nothing is announced for it. (Escaped strings: Qt 6.4's moc misreads some raw
        // ones.)
        QCOMPARE(send(a, "POST", "/rest/v1/sms", "{\"id\":\"x\"}").status, 400);
        for (const char* content : {"first", "second", "third"}) {
            const QByteArray post =
                "{\"content\":\"" + QByteArray(content) + "\",\"location\":0.1}";
            QCOMPARE(send(a, "POST", "/rest/v1/sms", post).status, 201);
        }
        QTRY_COMPARE_WITH_TIMEOUT(heard(received), QStringList({"first", "second", "third"}),
                                  10000);
        const QJsonObject last = data(received.last());
        QCOMPARE(last["type"].toString(), QStringLiteral("INSERT"));
        QCOMPARE(last["record"]["location"].toDouble(), 0.1);
    }

    // PostgreSQL's text cannot hold U+0000: such a value is refused as PostgreSQL refuses it, and
    // the server carries on. Quotes, backslashes and placeholders in values are only text.
    void nulCharacterRefused() {
        ServerProcess server({}, ServerProcess::Engine::postgresql);
        QVERIFY2(server.start(), qPrintable(server.error()));
        for (const QByteArray& target :
             {QByteArray("/rest/v1/sms"), QByteArray("/rest/v1/sms?content=eq.a%00b")}) {
            const RawResponse refused =
                send(server, target.contains('?') ? "PATCH" : "POST", target,
                     "{\"content\":\"a\\u0000b'); DROP TABLE sms; --\"}");
            QCOMPARE(refused.status, 400);
            QCOMPARE(QJsonDocument::fromJson(refused.body)["code"].toString(),
                     QStringLiteral("22P05"));
        }
        QCOMPARE(send(server, "GET", "/rest/v1/sms?select=id").body, QByteArray("[]"));
        // Quotes and backslashes are kept as they are.
        const QByteArray tricky = "{\"content\":\"it's \\\\' \\\"x\\\" $1 ?\"}";
        QCOMPARE(send(server, "POST", "/rest/v1/sms", tricky).status, 201);
        QCOMPARE(send(server, "GET", "/rest/v1/sms?select=content").body, "[" + tricky + "]");
    }

    // Values reach the database as parameters on every write path (REST insert and update, a
    // board function's transaction) and are stored exactly as sent: nothing in them is read as
    // SQL, a placeholder or an escape.
    void valuesTravelAsParameters_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("statement end") << QStringLiteral("x'); DROP TABLE sms; --");
        QTest::newRow("placeholders") << QStringLiteral("$1 ? $2::text ?::json");
        QTest::newRow("escapes") << QStringLiteral(R"(E'\\x41' \' "q" \\)");
        QTest::newRow("dollar quote") << QStringLiteral("$$; DELETE FROM sms; $$");
    }

    void valuesTravelAsParameters() {
        QFETCH(QString, value);
        ServerProcess server({}, ServerProcess::Engine::postgresql);
        QVERIFY2(server.start(), qPrintable(server.error()));
        const auto json = [](const QJsonObject& object) {
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        };
        const RawResponse inserted = send(server, "POST", "/rest/v1/sms?select=content",
                                          json({{"content", value}, {"location", 0.5}}));
        QVERIFY2(inserted.status == 201, inserted.body.constData());
        QCOMPARE(QJsonDocument::fromJson(inserted.body)[0]["content"].toString(), value);

        const QString changed = value + u'!';
        const RawResponse updated =
            send(server, "PATCH",
                 "/rest/v1/sms?select=content&content=eq." + QUrl::toPercentEncoding(value),
                 json({{"content", changed}}));
        QVERIFY2(updated.status == 200, updated.body.constData());
        QCOMPARE(QJsonDocument::fromJson(updated.body).array().size(), 1);
        QCOMPARE(QJsonDocument::fromJson(updated.body)[0]["content"].toString(), changed);
        // The server's connections run statements with placeholders, never one with the value.
        // What each last ran depends on what it did after the PATCH (the change log is read
        // after every commit), so they are watched until a placeholder shows.
        QSqlDatabase database = server.openDatabase("parameters");
        QStringList seen; // every statement the server's connections were seen running
        const auto placeholderShows = [&] {
            QSqlQuery activity(database);
            if (!activity.exec("SELECT query FROM pg_stat_activity WHERE datname = "
                               "current_database() AND pid <> pg_backend_pid()"))
                return false;
            bool placeholder = false;
            while (activity.next()) {
                seen << activity.value(0).toString();
                placeholder =
                    placeholder || seen.last().contains(QRegularExpression(R"([=<>] \$\d)"));
            }
            return placeholder;
        };
        QTRY_VERIFY_WITH_TIMEOUT(placeholderShows(), 10000);
        QVERIFY2(!seen.join(u'\n').contains(value), qPrintable(seen.join(u'\n')));

        const RawResponse ended = send(server, "POST", "/rest/v1/rpc/end_board_show",
                                       json({{"name", value}, {"row_order", QJsonArray()}}));
        QVERIFY2(ended.status == 200, ended.body.constData());
        const RawResponse shows =
            send(server, "GET", "/rest/v1/archive_row_metadata?select=archive_group");
        QCOMPARE(shows.status, 200);
        QVERIFY2(QJsonDocument::fromJson(shows.body)
                     .array()
                     .contains(QJsonObject{{"archive_group", value}}),
                 shows.body.constData());

        // The table is still there, holding the value as sent, as the database itself reads it.
        {
            QSqlQuery stored(database);
            QVERIFY2(stored.exec(R"(SELECT "content", "archived_at" IS NOT NULL FROM "sms")"),
                     qPrintable(stored.lastError().text()));
            QVERIFY(stored.next());
            QCOMPARE(stored.value(0).toString(), changed);
            QVERIFY(stored.value(1).toBool());
            QVERIFY(!stored.next());
        }
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase("parameters");
    }

    // The schema is applied again at every start: the board, its keys and its numbering carry on.
    void restartKeepsTheBoard() {
        ServerProcess server({}, ServerProcess::Engine::postgresql);
        QVERIFY2(server.start(), qPrintable(server.error()));
        const RawResponse first =
            send(server, "POST", "/rest/v1/sms?select=id", R"({"content":"before"})");
        QCOMPARE(first.status, 201);
        const qint64 id = QJsonDocument::fromJson(first.body)[0]["id"].toInteger();

        QVERIFY2(server.restart(), qPrintable(server.error()));
        QCOMPARE(send(server, "GET", "/rest/v1/sms?select=content").body,
                 QByteArray(R"([{"content":"before"}])"));
        const RawResponse second =
            send(server, "POST", "/rest/v1/sms?select=id", R"({"content":"after"})");
        QCOMPARE(second.status, 201);
        QVERIFY(QJsonDocument::fromJson(second.body)[0]["id"].toInteger() > id);
    }
    // A restart of the database cuts every connection: reads carry on at once, a write that met
    // the cut is refused (never reported as done), the next ones are kept, and realtime
    // subscribers hear them, on the writing server and (once it listens again) on another.
    void databaseRestartIsSurvived() {
        ServerProcess server({}, ServerProcess::Engine::postgresql);
        QVERIFY2(server.start(), qPrintable(server.error()));
        ServerProcess other;
        other.shareDatabaseWith(server);
        QVERIFY2(other.start(), qPrintable(other.error()));
        QWebSocket socket;
        QList<QJsonObject> received;
        subscribe(socket, server, received);
        QWebSocket otherSocket;
        QList<QJsonObject> receivedOnOther;
        subscribe(otherSocket, other, receivedOnOther);
        QCOMPARE(send(server, "POST", "/rest/v1/sms", R"({"content":"before"})").status, 201);
        QTRY_COMPARE_WITH_TIMEOUT(heard(received), QStringList{"before"}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(heard(receivedOnOther), QStringList{"before"}, 10000);

        QString error;
        QVERIFY2(PostgresCluster::shared()->restart(&error), qPrintable(error));
        QCOMPARE(contents(server), QStringList{"before"});
        // Tried until kept, and never again after: each try that is refused must not be kept.
        QList<RawResponse> refused;
        bool kept = false;
        const auto write = [&] {
            if (!kept) {
                const RawResponse answer =
                    send(server, "POST", "/rest/v1/sms", R"({"content":"after"})");
                kept = answer.status == 201;
                if (!kept)
                    refused << answer;
            }
            return kept;
        };
        QTRY_VERIFY_WITH_TIMEOUT(write(), 15000);
        for (const RawResponse& answer : std::as_const(refused)) {
            // As PostgREST refuses while its database is away.
            QCOMPARE(answer.status, 503);
            const QJsonObject refusal = QJsonDocument::fromJson(answer.body).object();
            QVERIFY2(refusal["code"].toString().startsWith("PGRST"), answer.body.constData());
            QVERIFY(!refusal["message"].toString().isEmpty());
        }
        QCOMPARE(contents(server), QStringList({"before", "after"}));
        QTRY_COMPARE_WITH_TIMEOUT(heard(received), QStringList({"before", "after"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(heard(receivedOnOther), QStringList({"before", "after"}), 10000);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(otherSocket.state(), QAbstractSocket::ConnectedState);
    }

    // Once the database is back, the first write is kept, not refused: the connection the
    // restart closed while it sat idle is found before anything is sent on it. A lone statement
    // and a board function's transaction alike.
    void firstWriteAfterTheDatabaseIsBackIsKept_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("posts");
        QTest::newRow("insert") << QByteArray("/rest/v1/sms")
                                << QByteArray(R"({"content":"after"})") << 201
                                << QStringList{"before", "after", "next"};
        QTest::newRow("board function")
            << QByteArray("/rest/v1/rpc/add_board_row")
            << QByteArray(R"({"title":"After the restart","row_order":[]})") << 200
            << QStringList{"before", "next"};
    }
    void firstWriteAfterTheDatabaseIsBackIsKept() {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QStringList, posts);
        ServerProcess server({}, ServerProcess::Engine::postgresql);
        QVERIFY2(server.start(), qPrintable(server.error()));
        QCOMPARE(send(server, "POST", "/rest/v1/sms", R"({"content":"before"})").status, 201);
        QString error;
        QVERIFY2(PostgresCluster::shared()->restart(&error), qPrintable(error));
        const RawResponse answer = send(server, "POST", target, body);
        QVERIFY2(answer.status == status, answer.body.constData());
        QCOMPARE(send(server, "POST", "/rest/v1/sms", R"({"content":"next"})").status, 201);
        QCOMPARE(contents(server), posts);
    }

    // Changes pruned from the log before a server read them (its listener away for longer than
    // the log keeps them) are not skipped silently: its subscribers are told to rejoin, and the
    // server carries on from there.
    void missedChangesMakeSubscribersRejoin() {
        ServerProcess a({}, ServerProcess::Engine::postgresql);
        QVERIFY2(a.start(), qPrintable(a.error()));
        ServerProcess b;
        b.shareDatabaseWith(a);
        QVERIFY2(b.start(), qPrintable(b.error()));
        QWebSocket socket;
        QList<QJsonObject> received;
        subscribe(socket, b, received);
        QCOMPARE(send(a, "POST", "/rest/v1/sms", R"({"content":"seen"})").status, 201);
        QTRY_COMPARE_WITH_TIMEOUT(heard(received), QStringList{"seen"}, 10000);
        {
            // A change b never heard of (logged without a notification), pruned as another
            // server prunes what is old.
            QSqlDatabase database = a.openDatabase("pruned");
            QSqlQuery prune(database);
            for (const char* statement :
                 {"INSERT INTO plotboard.changes (table_name, type, key, committed_at) "
                  "VALUES ('sms', 'DELETE', NULL, '2024-05-01T12:00:00.000Z')",
                  "UPDATE plotboard.data_version SET forgotten = "
                  "(SELECT max(sequence) FROM plotboard.changes)",
                  "DELETE FROM plotboard.changes WHERE sequence = "
                  "(SELECT forgotten FROM plotboard.data_version)"})
                QVERIFY2(prune.exec(statement), qPrintable(prune.lastError().text()));
        }
        QSqlDatabase::removeDatabase("pruned");
        QString error;
        QVERIFY2(PostgresCluster::shared()->restart(&error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 15000);

        QWebSocket rejoined;
        QList<QJsonObject> receivedAgain;
        subscribe(rejoined, b, receivedAgain);
        bool kept = false;
        const auto write = [&] {
            if (!kept)
                kept = send(a, "POST", "/rest/v1/sms", R"({"content":"next"})").status == 201;
            return kept;
        };
        QTRY_VERIFY_WITH_TIMEOUT(write(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(heard(receivedAgain), QStringList{"next"}, 10000);
        QCOMPARE(rejoined.state(), QAbstractSocket::ConnectedState);
    }

    // A server started again on a database it set up waits for no writer of the others: a write
    // under way (its transaction still open) neither holds up the start nor meets a deadlock.
    void restartWaitsForNoWriter() {
        ServerProcess a({}, ServerProcess::Engine::postgresql);
        QVERIFY2(a.start(), qPrintable(a.error()));
        a.kill();
        {
            QSqlDatabase writer = a.openDatabase("writer");
            QVERIFY(writer.transaction());
            QSqlQuery insert(writer);
            QVERIFY2(insert.exec("INSERT INTO public.sms (content) VALUES ('under way')"),
                     qPrintable(insert.lastError().text()));
            QVERIFY2(a.restart(), qPrintable(a.error()));
            QVERIFY2(writer.commit(), qPrintable(writer.lastError().text()));
        }
        QSqlDatabase::removeDatabase("writer");
        QCOMPARE(send(a, "POST", "/rest/v1/sms", R"({"content":"after"})").status, 201);
        QCOMPARE(contents(a), QStringList({"under way", "after"}));
    }

    // Killing one of two servers on a database loses nothing the other acknowledged.
    void killingOneServerLosesNoWriteOfTheOther() {
        ServerProcess a({}, ServerProcess::Engine::postgresql);
        QVERIFY2(a.start(), qPrintable(a.error()));
        ServerProcess b;
        b.shareDatabaseWith(a);
        QVERIFY2(b.start(), qPrintable(b.error()));
        QStringList acknowledged;
        for (int i = 0; i < 40; ++i) {
            if (i == 15)
                a.kill();
            // Both servers take turns until one is gone.
            const QByteArray content = "write " + QByteArray::number(i);
            if (i < 15)
                QCOMPARE(
                    send(a, "POST", "/rest/v1/sms", "{\"content\":\"" + content + "\"}").status,
                    201);
            if (send(b, "POST", "/rest/v1/sms", "{\"content\":\"" + content + " on b\"}").status ==
                201)
                acknowledged << QString::fromLatin1(content + " on b");
        }
        QCOMPARE(acknowledged.size(), 40);
        // Read back through the killed server once it returns: the database itself has them.
        QVERIFY2(a.restart(), qPrintable(a.error()));
        const QStringList stored = contents(a);
        for (const QString& content : std::as_const(acknowledged))
            QVERIFY2(stored.contains(content), qPrintable(content));
        QCOMPARE(stored.size(), 55);
        QCOMPARE(contents(b), stored);
    }
};

QTEST_MAIN(TestPostgres)
#include "tst_postgres.moc"
