/*
 * Checks how changes stored on a backend reach a sidebar model through the change feed, and what
 * happens when that feed drops or is not offered. The two table-driven tests call
 * ChangeFeedMessage alone; the others build models from the shared AppFixture, hand one to
 * SidebarRefreshLoops and wait for its rows to change after a second model or a direct write has
 * altered the backend. Stored rows outlive a test, so each test that adds a post to row B takes it
 * out again, and the next starts with post 4 alone there. The fixture's clock stands still until
 * the last test advances it.
 */
#include "appfixture.h"
#include "changefeedmessage.h"
#include "chromecontroller.h"
#include "sidebarrefreshloops.h"

#include <QSignalSpy>

using Answer = ScriptedServer::Answer;
using Request = ScriptedServer::Request;

// The refresh loops with the backend's change feed: the clock the loops poll on never moves here,
// so whatever another copy changes can only arrive through the feed.
class TestLiveFeed : public QObject {
    Q_OBJECT

    AppFixture f;

    // Keeps the model's order, so comparing the result checks places as well as membership. An
    // unknown row and an empty one both give an empty list.
    static QList<qint64> rowIDs(const AppModel& model, const QString& row) {
        QList<qint64> ids;
        for (const PlotboardRow& r : model.rows()) {
            if (r.id == row) {
                for (const PlotboardPost& post : r.posts)
                    ids << post.id;
            }
        }
        return ids;
    }

    // Loops for `model`, live and past their first pass.
    static bool live(SidebarRefreshLoops& loops, AppModel& model) {
        loops.setModel(&model);
        loops.setActive(true);
        // A joined feed does not prove that posts were loaded, so both are waited for and callers
        // can compare rows at once. The result is returned because a QVERIFY here would leave just
        // this helper, not the test.
        return QTest::qWaitFor([&] { return loops.isLive() && !model.rows().isEmpty(); }, 10000);
    }

private slots:
    void initTestCase() {
        QVERIFY2(f.start(), qPrintable(f.server.error()));
        QSettings().setValue(ChromeController::portKey, 1);
    }

    void messages_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("kind"); // -1: not a message
        QTest::addColumn<QString>("table");
        using Kind = ChangeFeedMessage::Incoming::Kind;
        // Adjacent raw literals join into one JSON text; the table's name sits at
        // payload.data.table.
        QTest::newRow("change") << QByteArray(R"({"topic":"realtime:plotboard","event":)"
                                              R"("postgres_changes","payload":{"ids":[1],"data":)"
                                              R"({"table":"sms","type":"UPDATE"}},"ref":null})")
                                << int(Kind::change) << "sms";
        QTest::newRow("change of a table the app does not read")
            << QByteArray(R"({"event":"postgres_changes","payload":{"data":{"table":"users"}}})")
            << int(Kind::other) << "";
        // A payload that is a number instead of an object still counts as a message, of kind other
        // and with no table.
        QTest::newRow("change without data")
            << QByteArray(R"({"event":"postgres_changes","payload":7})") << int(Kind::other) << "";
        QTest::newRow("reply") << QByteArray(R"({"event":"phx_reply","ref":"3","payload":{}})")
                               << int(Kind::reply) << "";
        QTest::newRow("channel closed")
            << QByteArray(R"({"event":"phx_error"})") << int(Kind::closed) << "";
        QTest::newRow("not json") << QByteArray("postgres_changes") << -1 << "";
        QTest::newRow("array") << QByteArray("[\"postgres_changes\"]") << -1 << "";
        QTest::newRow("no event") << QByteArray(R"({"payload":{}})") << -1 << "";
        // Input nested this deeply could exhaust the stack of a recursive parser; it has to come
        // back as no message.
        QTest::newRow("deeply nested") << QByteArray(100000, '[') << -1 << "";
        // The bytes FF and FE never occur in valid UTF-8.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"event\":\"\xff\xfe\"}") << -1 << "";
    }

    void messages() {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(QString, table);
        const auto message = ChangeFeedMessage::read(text);
        // The -1 of the data rows stands for an empty optional, so those rows end with this check
        // and the message is not dereferenced.
        QCOMPARE(message.has_value(), kind >= 0);
        if (message) {
            QCOMPARE(int(message->kind), kind);
            QCOMPARE(message->table, table);
        }
    }

    void socketURL_data() {
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hosted")
            << "https://abc.supabase.co"
            << "eyJ.a-b_c"
            << "wss://abc.supabase.co/realtime/v1/websocket?apikey=eyJ.a-b_c&vsn=1.0.0";
        // The trailing slash must not be doubled in the path, and http turns into ws as https
        // turns into wss.
        QTest::newRow("local with a slash")
            << "http://127.0.0.1:5000/"
            << "k"
            << "ws://127.0.0.1:5000/realtime/v1/websocket?apikey=k&vsn=1.0.0";
        // A bare & would end the apikey parameter early, so a+b&c=d has to travel as
        // a%2Bb%26c%3Dd.
        QTest::newRow("key with separators")
            << "http://h"
            << "a+b&c=d"
            << "ws://h/realtime/v1/websocket?apikey=a%2Bb%26c%3Dd&vsn=1.0.0";
        QTest::newRow("not http") << "ftp://h"
                                  << "k"
                                  << "";
    }

    void socketURL() {
        QFETCH(QString, project);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QUrl url = ChangeFeedMessage::socketURL(project, key);
        // An invalid URL is compared as an empty string, which is what the ftp row expects.
        // FullyEncoded keeps the percent escapes visible in the comparison.
        QCOMPARE(url.isValid() ? url.toString(QUrl::FullyEncoded) : QString(), expected);
    }

    // A move and a title marked ready in one copy reach the other while its polls sleep.
    void changesArriveWithoutPolling() {
        const auto first = f.model();
        const auto second = f.model();
        SidebarRefreshLoops loops;
        QVERIFY(live(loops, *first));
        QVERIFY(loops.liveStatus().startsWith(u"Live"));
        QCOMPARE(rowIDs(*first, "B"), QList<qint64>({4}));

        // The second model has no loops of its own, so it must load the posts before it can move
        // one.
        TestTask::await(second->loadPosts(false, false));
        second->setExpanded(true);
        second->setEditingGrid(true);
        // With no post given to go in front of, post 1 lands at the end of the row: {4} becomes
        // {4, 1}.
        second->moveGridPost(1, "B", std::nullopt);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return rowIDs(*first, "B") == QList<qint64>({4, 1});
            },
            5000));

        TestTask::await(second->refreshStreamSettings());
        // Read before the toggle, so the wait looks for a flip whichever value was stored.
        const bool ready = first->isStreamReady();
        TestTask::await(second->toggleStreamReady());
        QVERIFY(QTest::qWaitFor([&] { return first->isStreamReady() != ready; }, 5000));

        // Takes post 1 out of row B for the tests that follow, and shows that a direct write
        // reaches the first model too.
        f.write("PATCH", "/rest/v1/sms?id=eq.1", R"({"row_label":"A","row_position":0})");
        QVERIFY(QTest::qWaitFor([&] { return rowIDs(*first, "B") == QList<qint64>({4}); }, 5000));
    }

    // The backend goes away mid-show: the feed falls back to polling and, once back, reads
    // again what changed while it was away.
    void reconnectsAndCatchesUp() {
        const auto model = f.model();
        SidebarRefreshLoops loops;
        QVERIFY(live(loops, *model));
        f.server.kill();
        // The loss must be noticed before the restart; otherwise the later wait for isLive could
        // be met by the old connection.
        QVERIFY(QTest::qWaitFor([&] { return !loops.isLive(); }, 5000));
        QVERIFY(loops.liveStatus().contains(u"interrupted"));
        QVERIFY(f.server.restart());
        // Changed before the feed is back, so no change notice will ever tell of it.
        QCOMPARE(f.write("PATCH", "/rest/v1/sms?id=eq.5", R"({"row_label":"B","row_position":5})"),
                 204);
        QVERIFY(QTest::qWaitFor([&] { return loops.isLive(); }, 15000));
        // The clock has not moved, so no poll can bring post 5 in: it has to come from the reading
        // done on rejoining.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return rowIDs(*model, "B") == QList<qint64>({4, 5});
            },
            5000));
        f.write("PATCH", "/rest/v1/sms?id=eq.5", R"({"row_label":null,"row_position":null})");
    }

    // A backend without the endpoint: polling as before, and nothing said to the person but
    // the indicator's tooltip.
    void backendWithoutFeedKeepsPolling() {
        // Requests pass through the proxy to the backend, except that paths under /realtime/ are
        // answered with 404. The model is therefore given the proxy's address.
        f.forwardAll([](const Request& r, Answer& a) {
            if (r.path().startsWith("/realtime/"))
                a = Answer::json(404, R"({"message":"no such route"})");
        });
        const auto model = f.model(f.proxy.url());
        SidebarRefreshLoops loops;
        loops.setModel(model.get());
        loops.setActive(true);
        // An answer that is no upgrade may leave the socket waiting; the join's deadline ends it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return loops.liveStatus().contains(u"offers no live updates") &&
                       !model->rows().isEmpty();
            },
            20000));
        QVERIFY(!loops.isLive());
        QVERIFY(!model->isError());
        QCOMPARE(model->status(), QStringLiteral("5 posts"));

        f.write("PATCH", "/rest/v1/sms?id=eq.5", R"({"row_label":"B","row_position":5})");
        // A short wait in real time gives a change that should not arrive the chance to show up
        // before the row is checked.
        QTest::qWait(300);
        QCOMPARE(rowIDs(*model, "B"), QList<qint64>({4})); // no feed: not yet
        // All three sleeps must be pending before the clock moves, as a loop that goes to sleep
        // afterwards would count from the new time and miss this advance.
        QVERIFY(QTest::qWaitFor([&] { return f.clock.pendingSleeps() == 3; }, 10000));
        f.clock.advance(5000);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return rowIDs(*model, "B") == QList<qint64>({4, 5});
            },
            5000));
        QVERIFY(!model->isError());
        f.write("PATCH", "/rest/v1/sms?id=eq.5", R"({"row_label":null,"row_position":null})");
    }
};

QTEST_MAIN(TestLiveFeed)
#include "tst_livefeed.moc"
