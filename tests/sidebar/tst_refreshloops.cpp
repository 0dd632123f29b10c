#include "appfixture.h"
#include "chromecontroller.h"
#include "sidebarrefreshloops.h"

#include <QPointer>
#include <QSignalSpy>

using Answer = ScriptedServer::Answer;
using Request = ScriptedServer::Request;

// The sidebar's three refresh loops against the real local backend behind a forwarding server that
// counts the reads, on a clock the tests move. No browser listens on the tracking port and none is
// installed, so a pass of the browser loop for Brix or Calum shows its notice and asks the backend
// nothing.
class TestRefreshLoops : public QObject {
    Q_OBJECT

    AppFixture f;

    QString noBrowser() const {
        return QStringLiteral("Plotboard can’t find the browser at %1.").arg(f.missingBrowser());
    }

    int reads(const QByteArray& table, const QByteArray& queryPart = {}) {
        int count = 0;
        for (const Request& r : f.proxy.requests())
            count += r.method == "GET" && r.path().endsWith("/rest/v1/" + table) &&
                     r.query().contains(queryPart);
        return count;
    }
    int boardReads() { return reads("sms"); }
    int settingsReads() { return reads("plotboard-settings", "stream_title"); }

    // Every loop has made its calls and sleeps.
    bool settled(int loops = 3) {
        return QTest::qWaitFor([&] { return f.clock.pendingSleeps() == loops; }, 10000);
    }

    // One second on; waits until the loops it woke have made their calls and sleep again. The
    // stream settings loop wakes every second, so its read shows that the wake has been handled.
    bool tick() {
        const int before = settingsReads();
        f.clock.advance(1000);
        return QTest::qWaitFor([&] { return settingsReads() > before; }, 10000) && settled();
    }

    std::unique_ptr<AppModel> makeModel() {
        QSettings().setValue(AppModel::settingsPersonKey, "Brix");
        return f.model(f.proxy.url());
    }

private slots:
    void initTestCase() {
        QVERIFY2(f.start(), qPrintable(f.server.error()));
        QSettings().setValue(ChromeController::portKey, 1);
    }

    void init() {
        f.forwardAll();
        QVERIFY(QTest::qWaitFor([&] { return f.clock.pendingSleeps() == 0; }, 10000));
        f.proxy.clearRequests();
    }

    void periods() {
        const auto model = makeModel();
        SidebarRefreshLoops loops;
        loops.setModel(model.get());
        QSignalSpy loading(model.get(), &AppModel::isLoadingChanged);
        loops.setActive(true);
        QVERIFY(model->isLoading()); // an empty board: the first load shows it
        QVERIFY(settled());
        QCOMPARE(boardReads(), 1);
        QCOMPARE(settingsReads(), 1);
        QCOMPARE(model->browserTrackingNotice(), noBrowser());
        QCOMPARE(model->status(), QStringLiteral("5 posts"));
        QCOMPARE(loading.count(), 2);

        // Settings every second, tracking every two, the board every five.
        for (int second = 1; second <= 10; ++second) {
            model->setBrowserTrackingNotice(QString());
            QVERIFY(tick());
            QCOMPARE(settingsReads(), 1 + second);
            QCOMPARE(boardReads(), 1 + second / 5);
            QCOMPARE(model->browserTrackingNotice(), second % 2 == 0 ? noBrowser() : QString());
        }
        QCOMPARE(loading.count(), 2); // later loads don't show loading
        QVERIFY(!model->isLoading());
    }

    void boardThatNeverLoadsShowsLoadingOnce() {
        f.forwardAll([](const Request& r, Answer& a) {
            if (r.path().endsWith("/sms"))
                a = Answer::json(503, "{}");
        });
        const auto model = makeModel();
        SidebarRefreshLoops loops;
        loops.setModel(model.get());
        QSignalSpy loading(model.get(), &AppModel::isLoadingChanged);
        loops.setActive(true);
        QVERIFY(model->isLoading());
        QVERIFY(settled());
        QCOMPARE(loading.count(), 2);
        QCOMPARE(model->status(), QStringLiteral("Supabase returned HTTP 503."));
        QVERIFY(model->rows().isEmpty());

        // Still empty, but only the first load of the loop shows loading; failures don't stop it.
        for (int second = 1; second <= 5; ++second)
            QVERIFY(tick());
        QCOMPARE(boardReads(), 2);
        QCOMPARE(loading.count(), 2);
        QVERIFY(model->rows().isEmpty());

        f.forwardAll();
        for (int second = 1; second <= 5; ++second)
            QVERIFY(tick());
        QCOMPARE(boardReads(), 3);
        QCOMPARE(model->rows().size(), 3);
        QCOMPARE(model->status(), QStringLiteral("5 posts"));
        QVERIFY(!model->isError());
        QCOMPARE(loading.count(), 2);
    }

    void boardFollowsEditMode_data() {
        QTest::addColumn<bool>("collapse");
        QTest::newRow("leaving edit mode") << false;
        QTest::newRow("collapsing the grid") << true;
    }

    void boardFollowsEditMode() {
        QFETCH(bool, collapse);
        const auto model = makeModel();
        SidebarRefreshLoops loops;
        loops.setModel(model.get());
        loops.setActive(true);
        QVERIFY(settled());
        QCOMPARE(boardReads(), 1);

        // Expanding alone leaves the key false: no restart.
        model->setIsExpanded(true);
        QTest::qWait(100);
        QCOMPARE(boardReads(), 1);
        model->setEditingGrid(true);
        QVERIFY(QTest::qWaitFor([&] { return boardReads() == 2; }, 10000));
        QVERIFY(settled());
        QCOMPARE(boardReads(), 2); // one immediate load, and the cancelled loop made none

        for (int second = 1; second <= 2; ++second) {
            QVERIFY(tick());
            QCOMPARE(boardReads(), 2 + second);
        }

        // Leaving, even in the middle of a drag, cancels the 1-second loop mid-sleep: an immediate
        // load (after the model has ended the drag), then every 5 seconds.
        model->updateGridDrag(1, QPointF(-1000, -1000), QSizeF(3, 4));
        QVERIFY(model->gridDraggingPostID());
        if (collapse)
            model->setExpanded(false); // leaves edit mode as well: one change of the key
        else
            model->setEditingGrid(false);
        QVERIFY(QTest::qWaitFor([&] { return boardReads() == 5; }, 10000));
        QVERIFY(settled());
        QCOMPARE(boardReads(), 5);
        for (int second = 1; second <= 5; ++second) {
            QVERIFY(tick());
            QCOMPARE(boardReads(), second < 5 ? 5 : 6);
        }
    }

    void choosingAnotherPersonRestartsTracking() {
        const auto model = makeModel();
        SidebarRefreshLoops loops;
        loops.setModel(model.get());
        loops.setActive(true);
        QVERIFY(settled());
        QCOMPARE(model->browserTrackingNotice(), noBrowser());
        const int board = boardReads();
        const int settings = settingsReads();

        // The clock stands still: only a fresh loop can make these passes.
        model->choosePerson(SettingsPerson::other);
        QVERIFY(QTest::qWaitFor([&] { return model->browserTrackingNotice().isEmpty(); }, 10000));
        QVERIFY(settled());
        model->choosePerson(SettingsPerson::calum);
        QVERIFY(
            QTest::qWaitFor([&] { return model->browserTrackingNotice() == noBrowser(); }, 10000));
        QVERIFY(settled());
        QCOMPARE(boardReads(), board);
        QCOMPARE(settingsReads(), settings);

        // The new loop keeps its own period, counted from its first pass.
        model->setBrowserTrackingNotice(QString());
        QVERIFY(tick());
        QCOMPARE(model->browserTrackingNotice(), QString());
        QVERIFY(tick());
        QCOMPARE(model->browserTrackingNotice(), noBrowser());
    }

    void activation() {
        const auto model = makeModel();
        SidebarRefreshLoops loops;
        QSignalSpy active(&loops, &SidebarRefreshLoops::activeChanged);
        loops.setActive(true);
        QCOMPARE(active.count(), 1);
        QTest::qWait(100); // without a model nothing runs
        QCOMPARE(f.clock.pendingSleeps(), 0);
        QCOMPARE(f.proxy.requests().size(), 0);

        loops.setModel(model.get());
        QVERIFY(settled());
        QCOMPARE(boardReads(), 1);
        QCOMPARE(settingsReads(), 1);

        // Hidden: every loop ends, whatever the time.
        loops.setActive(false);
        QVERIFY(settled(0));
        f.proxy.clearRequests();
        model->setBrowserTrackingNotice(QString());
        model->choosePerson(SettingsPerson::calum);
        model->setIsExpanded(true);
        model->setEditingGrid(true);
        f.clock.advance(60000);
        QTest::qWait(200);
        QCOMPARE(f.proxy.requests().size(), 0);
        QCOMPARE(model->browserTrackingNotice(), QString());
        QCOMPARE(f.clock.pendingSleeps(), 0);

        // Shown again: calls at once, with the board's rows kept and no loading shown.
        QSignalSpy loading(model.get(), &AppModel::isLoadingChanged);
        loops.setActive(true);
        QVERIFY(settled());
        QCOMPARE(boardReads(), 1);
        QCOMPARE(settingsReads(), 1);
        QCOMPARE(model->browserTrackingNotice(), noBrowser());
        QCOMPARE(loading.count(), 0);
        QVERIFY(tick()); // edit mode with the grid expanded: every second
        QCOMPARE(boardReads(), 2);
    }

    void destruction_data() {
        QTest::addColumn<bool>("destroyModel");
        QTest::addColumn<bool>("midCall");
        QTest::newRow("loops while sleeping") << false << false;
        QTest::newRow("model while sleeping") << true << false;
        QTest::newRow("loops during calls") << false << true;
        QTest::newRow("model during calls") << true << true;
    }

    void destruction() {
        QFETCH(bool, destroyModel);
        QFETCH(bool, midCall);
        f.forwardAll([midCall](const Request&, Answer& a) {
            if (midCall)
                a.delayMs = 200;
        });
        auto model = makeModel();
        auto loops = std::make_unique<SidebarRefreshLoops>();
        loops->setModel(model.get());
        QSignalSpy modelChanged(loops.get(), &SidebarRefreshLoops::modelChanged);
        loops->setActive(true);
        if (midCall)
            QVERIFY(QTest::qWaitFor([&] { return boardReads() == 1; }, 10000));
        else
            QVERIFY(settled());

        if (destroyModel)
            model.reset();
        else
            loops.reset();
        QTest::qWait(400); // the calls on their way end
        QCOMPARE(f.clock.pendingSleeps(), 0);
        if (loops) {
            QCOMPARE(loops->model(), nullptr);
            QCOMPARE(modelChanged.count(), 1);
        }

        f.proxy.clearRequests();
        f.clock.advance(60000);
        QTest::qWait(200);
        QCOMPARE(f.proxy.requests().size(), 0);
        if (model)
            QVERIFY(!model->isLoading());
    }
};

QTEST_MAIN(TestRefreshLoops)
#include "tst_refreshloops.moc"
