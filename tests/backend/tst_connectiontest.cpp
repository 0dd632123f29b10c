/*
 * Checks the message a person gets when trying out a board's address and key. One real backend is
 * started for the run and serves the passing case and the wrong-key case; the other failures are
 * played by a scripted server, a closed port or unusable input. Each data row names a kind of
 * failure, the test turns that kind into an address and a key, and the message that comes back
 * must contain the expected words.
 */
#include "awaittask.h"
#include "connectiontest.h"
#include "scriptedserver.h"
#include "serverprocess.h"

#include <QTcpServer>
#include <QTest>

// Trying a board before its configuration is saved: against the real local backend, and against
// servers that are not what the person thinks (wrong key, nothing there, another kind of site,
// a board made before this copy's newest function).
class TestConnectionTest : public QObject {
    Q_OBJECT

    ServerProcess m_server;

    // Blocks until the asynchronous check has finished. An empty result means no problem was
    // found; otherwise it holds the message for the person.
    static std::optional<QString> problemWith(const QString& url, const QString& key) {
        SupabaseConfiguration configuration;
        configuration.url = url;
        configuration.anonKey = key;
        return TestTask::await(ConnectionTest::problemWith(configuration));
    }

private slots:
    // Runs once before the tests; if the backend does not start, QTest runs none of them and shows
    // the server's error text.
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.error())); }

    void aWorkingBoardPasses() {
        QCOMPARE(problemWith(m_server.url().toString(), QString::fromLatin1(m_server.anonKey())),
                 std::nullopt);
    }

    void problemsAreNamed_data() {
        QTest::addColumn<QString>("kind");
        // Only a fragment of the message, matched with contains(), so the wording around it may
        // change. The apostrophes are typographic and must match the messages exactly.
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong key") << "wrong key"
                                   << "refused the key";
        QTest::newRow("nothing listening") << "nothing"
                                           << "can’t reach";
        QTest::newRow("another site") << "site"
                                      << "isn’t a Plotboard board";
        QTest::newRow("tables missing") << "tables"
                                        << "isn’t a Plotboard board";
        QTest::newRow("older board") << "old"
                                     << "older than this copy";
        QTest::newRow("server error") << "error"
                                      << "HTTP 503";
        QTest::newRow("not an address") << "address"
                                        << "isn’t a board’s address";
        QTest::newRow("no key") << "no key"
                                << "key is missing";
    }
    void problemsAreNamed() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        // A stand-in for each kind of wrong server; the real one for a wrong key.
        ScriptedServer stand([kind](const ScriptedServer::Request& request) {
            // The older board differs from missing tables only here: its tables answer, and just
            // the calls under /rpc/ get a 404.
            const bool function = request.path().contains("/rpc/");
            if (kind == u"site")
                return ScriptedServer::Answer{ScriptedServer::Answer::Kind::respond,
                                              200,
                                              "<html><body>Welcome</body></html>",
                                              {{"Content-Type", "text/html"}},
                                              0};
            if (kind == u"tables")
                return ScriptedServer::Answer::json(
                    404, R"({"code":"PGRST205","message":"Could not find the table"})");
            if (kind == u"error")
                return ScriptedServer::Answer::json(503, "{}");
            if (kind == u"old" && function)
                return ScriptedServer::Answer::json(
                    404, R"({"code":"PGRST202","message":"Could not find the function"})");
            // A healthy empty answer for the remaining cases. With "no key" the complaint must
            // therefore come from the key and not from the server.
            return ScriptedServer::Answer::json(200, "[]");
        });
        QString url = stand.url().toString();
        QString key = QStringLiteral("key");
        if (kind == u"wrong key") {
            url = m_server.url().toString();
            key = QStringLiteral("not-the-key");
        } else if (kind == u"nothing") {
            // Listening without a port number lets the system pick a free one, which is released
            // again before the check runs.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
        } else if (kind == u"address") {
            url = QStringLiteral("javascript:alert(1)");
        } else if (kind == u"no key") {
            // Blank rather than empty: a key of nothing but spaces must count as missing.
            key = QStringLiteral("  ");
        }
        const std::optional<QString> problem = problemWith(url, key);
        QVERIFY(problem);
        QVERIFY2(problem->contains(expected), qPrintable(*problem));
    }
};

QTEST_GUILESS_MAIN(TestConnectionTest)
#include "tst_connectiontest.moc"
