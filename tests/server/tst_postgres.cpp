#include "postgrescluster.h"
#include "rawhttp.h"
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// What only the PostgreSQL engine has: its address kept secret, and a database that outlives the
// server. The engine's REST, ingestion and realtime behaviour is tested by those suites' runs on
// PostgreSQL.
class TestPostgres : public QObject {
    Q_OBJECT

    static RawResponse send(ServerProcess& server, const QByteArray& method,
                            const QByteArray& target, const QByteArray& body = {}) {
        return RawHttp::send(server.url(), method, target,
                             {{"apikey", server.serviceKey()},
                              {"Authorization", "Bearer " + server.serviceKey()},
                              {"Content-Type", "application/json"},
                              {"Prefer", "return=representation"}},
                             body);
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
};

QTEST_MAIN(TestPostgres)
#include "tst_postgres.moc"
