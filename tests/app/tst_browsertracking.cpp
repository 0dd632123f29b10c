/*
 * Drives AppModel against a headless Chromium and a backend reached through a recording proxy,
 * then checks the notices, the requests made and the stored rows. The tests build on one another
 * and rely on Qt Test running slots in declaration order: publishingFromChromium starts the
 * browser and leaves a published link behind, jumps opens that link, and the last test uses the
 * same browser. QSettings carries the browser port and the chosen person from test to test. Retry
 * pauses are measured on the fixture's clock, which the tests move by hand, so a 30 second pause
 * costs no waiting.
 */
#include "appfixture.h"
#include "boardlayout.h"
#include "browsertab.h"
#include "chromecontroller.h"
#include "chromiumprocess.h"
#include "devtoolsactiveport.h"
#include "pageserver.h"

using Answer = ScriptedServer::Answer;
using Request = ScriptedServer::Request;

// Publishing the X post a host reads, and jumping to a host's post, with a real headless Chromium
// and the real local backend behind a forwarding server.
class TestBrowserTracking : public QObject {
    Q_OBJECT

    AppFixture f;
    PageServer m_pages;
    // A member rather than a local, so the browser outlives the test that starts it; a port of 0
    // tells later tests that it never came up.
    ChromiumProcess m_chromium;

    // Reads the stored row itself, not the model's view of it. A missing row and an empty value
    // both give an empty string.
    QString publishedFor(const char* name) {
        const QJsonArray rows = f.read(
            "/rest/v1/plotboard-settings?select=value&key=eq.browser_post_" + QByteArray(name));
        return rows.isEmpty() ? QString() : rows.first().toObject().value("value").toString();
    }

    // Counts what the proxy logged since the last clearRequests(), adding 1 for each path that
    // contains the REST prefix. Clear the log first when just one pass is to be measured.
    int backendRequests() {
        int count = 0;
        for (const Request& r : f.proxy.requests())
            count += r.path().contains("/rest/v1/");
        return count;
    }

    // Polls until the active tab reports exactly this URL, query included, because a pass started
    // earlier could still read the previous page. The throw turns "not there yet" into an error
    // text, so a mismatch is retried like a failed browser call.
    void showInChromium(const QUrl& url) {
        TestTask::await(ChromeController::navigateActiveTab(url));
        QTRY_COMPARE_WITH_TIMEOUT(TestText::errorOf([&] {
                                      if (TestTask::await(ChromeController::activeTabURL()) != url)
                                          throw std::runtime_error("not yet");
                                  }),
                                  QStringLiteral("no error"), 10000);
    }

private slots:
    void initTestCase() {
        QVERIFY2(f.start(), qPrintable(f.server.error()));
        m_pages.setPage("/page", {200, "text/html", "<title>Not a post</title>", {}});
    }

    // Qt Test calls this before each test function and each data row. Settings, the clock, the
    // browser and the stored rows are not reset here.
    void init() {
        f.forwardAll();
        f.proxy.clearRequests();
    }

    void otherIsNeverTracked() {
        // No browser is expected on port 1. A pass that tried to reach one would leave a notice,
        // as browserNotControllable shows, so the empty notice below also proves that the browser
        // was not asked.
        QSettings().setValue(ChromeController::portKey, 1);
        QSettings().setValue(AppModel::settingsPersonKey, "Other");
        const auto model = f.model(f.proxy.url());
        // Set beforehand so that the check proves the pass clears an old notice, not merely that
        // it adds none.
        model->setBrowserTrackingNotice("stale");
        TestTask::await(model->refreshBrowserLocations());
        QCOMPARE(model->browserTrackingNotice(), QString());
        QCOMPARE(backendRequests(), 0);
    }

    // No browser answers: the notice says what to do, and the sidebar offers the start only when
    // there is a browser to start. The pass itself starts nothing.
    void browserNotControllable_data() {
        QTest::addColumn<QString>("executable"); // "" for the one installed
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("offer");
        const QString start =
            QStringLiteral("Start Plotboard’s browser to share and jump to posts.");
        QTest::newRow("a browser to start") << QString() << start << start;
        QTest::newRow("none installed")
            << f.missingBrowser()
            << QStringLiteral("Plotboard can’t find the browser at %1.").arg(f.missingBrowser())
            << QString();
    }

    void browserNotControllable() {
        QFETCH(QString, executable);
        QFETCH(QString, notice);
        QFETCH(QString, offer);
        QSettings().setValue(ChromeController::portKey, 1);
        QSettings().setValue(PlotboardBrowser::executableKey, executable);
        QSettings().setValue(AppModel::settingsPersonKey, "Brix");
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->refreshBrowserLocations());
        QCOMPARE(model->browserTrackingNotice(), notice);
        QCOMPARE(model->browserStartOffer(), offer);
        QCOMPARE(backendRequests(), 0);
        // Chromium writes this file into its profile folder when it opens a debugging port, so its
        // absence shows that the pass launched nothing.
        QVERIFY(!QFile::exists(
            QDir(PlotboardBrowser::profileFolder()).filePath(DevToolsActivePort::fileName)));
        // Settings outlast this test, so the later ones are left with a path where there is no
        // browser to start.
        QSettings().setValue(PlotboardBrowser::executableKey, f.missingBrowser());
    }

    void publishingFromChromium() {
        QVERIFY2(m_chromium.start(m_pages.url("/page")), qPrintable(m_chromium.error()));
        QSettings().setValue(ChromeController::portKey, m_chromium.port());
        QSettings().setValue(AppModel::settingsPersonKey, "Brix");
        const auto model = f.model(f.proxy.url());

        // Not an X post: nothing is shared.
        QTRY_COMPARE_WITH_TIMEOUT(
            (TestTask::await(model->refreshBrowserLocations()), model->browserTrackingNotice()),
            QStringLiteral("Only X post links are shared. Your last post stays available."), 10000);
        // The log has not been cleared since init(), so this covers every retry of the comparison
        // above.
        QCOMPARE(backendRequests(), 0);

        // An X post: its canonical link is published once.
        showInChromium(QUrl("https://x.com/brixreads/status/777?s=20"));
        TestTask::await(model->refreshBrowserLocations());
        QCOMPARE(model->browserTrackingNotice(),
                 QStringLiteral("Sharing your latest X post from Chrome."));
        // The account name and the query are dropped: /brixreads/status/777?s=20 becomes
        // /i/status/777.
        QCOMPARE(publishedFor("brix"), QStringLiteral("https://x.com/i/status/777"));
        QCOMPARE(QSettings().value(AppModel::lastPublishedKeyPrefix + "brix").toString(),
                 QStringLiteral("https://x.com/i/status/777"));
        QCOMPARE(model->browserLocations().value(SettingsPerson::brix),
                 QUrl("https://x.com/i/status/777"));
        f.proxy.clearRequests();
        TestTask::await(model->refreshBrowserLocations());
        QCOMPARE(backendRequests(), 0); // already published
        QCOMPARE(model->browserTrackingNotice(),
                 QStringLiteral("Sharing your latest X post from Chrome."));

        // A failed write pauses publishing for 30 seconds.
        showInChromium(QUrl("https://x.com/brixreads/status/778"));
        // Only the write is made to fail; reads still go through, so the error can come from
        // nothing but the PATCH.
        f.forwardAll([](const Request& r, Answer& a) {
            if (r.method == "PATCH")
                a = Answer::json(500, "{}");
        });
        TestTask::await(model->refreshBrowserLocations());
        QCOMPARE(model->browserTrackingNotice(),
                 QStringLiteral("Browser tracking: Supabase returned HTTP 500."));
        f.forwardAll();
        f.proxy.clearRequests();
        // 29000 ms is still inside the pause: no request goes out and the old notice stays. The
        // further 1000 ms below make exactly 30000, which is already enough for the next attempt.
        f.clock.advance(29000);
        TestTask::await(model->refreshBrowserLocations());
        QCOMPARE(backendRequests(), 0);
        QCOMPARE(model->browserTrackingNotice(),
                 QStringLiteral("Browser tracking: Supabase returned HTTP 500."));
        f.clock.advance(1000);
        TestTask::await(model->refreshBrowserLocations());
        QCOMPARE(publishedFor("brix"), QStringLiteral("https://x.com/i/status/778"));

        // A write that lands nowhere counts as a conflict.
        showInChromium(QUrl("https://x.com/brixreads/status/779/photo/1"));
        // Status 200 with an empty array means that the update matched no row, which the model
        // reports as 409 although the server answered with success.
        f.forwardAll([](const Request& r, Answer& a) {
            if (r.method == "PATCH")
                a = Answer::json(200, "[]");
        });
        TestTask::await(model->refreshBrowserLocations());
        QCOMPARE(model->browserTrackingNotice(),
                 QStringLiteral("Browser tracking: Supabase returned HTTP 409."));
        // An exact comparison works because the fixture's clock stands still between calls to
        // advance().
        QCOMPARE(model->browserTrackingRetryAfter(),
                 f.clock.now().addMSecs(AppModel::trackingRetryPauseMs));

        // The person changes while the pass waits for the backend: nothing is written.
        f.clock.advance(AppModel::trackingRetryPauseMs);
        // Holding back the settings read for 400 ms leaves a window in which the person can change
        // between the read and the write.
        f.forwardAll([](const Request& r, Answer& a) {
            if (r.method == "GET" && r.path().endsWith("/plotboard-settings"))
                a.delayMs = 400;
        });
        f.proxy.clearRequests();
        bool done = false;
        // The captures live in the lambda object, not in the coroutine, so it needs a name and
        // must stay in scope until done is true.
        auto pass = [&]() -> QCoro::Task<> {
            co_await model->refreshBrowserLocations();
            done = true;
        };
        // Not awaited: the task runs up to its first suspension and the test goes on while the
        // pass is waiting.
        pass();
        // One logged request means that the read is under way, so the change of person falls in
        // the middle of the pass.
        QTRY_VERIFY_WITH_TIMEOUT(backendRequests() == 1, 5000);
        model->choosePerson(QStringLiteral("Calum"));
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        for (const Request& r : f.proxy.requests())
            QCOMPARE(r.method, QByteArray("GET"));
        // Still 778: the 779 write was answered by the script above and then abandoned here, so it
        // never reached the table.
        QCOMPARE(publishedFor("brix"), QStringLiteral("https://x.com/i/status/778"));
        QCOMPARE(publishedFor("calum"), QString());
    }

    void jumps() {
        QVERIFY2(m_chromium.port() != 0, "needs the browser of the previous test");
        QSettings().setValue(ChromeController::portKey, m_chromium.port());
        const auto model = f.model();
        TestTask::await(model->loadPosts(true, false));

        // Calum has neither a published link nor an assigned post.
        QVERIFY(!TestTask::await(model->openLatestPost(SettingsPerson::calum)));
        // Having nothing to open returns false but is reported as a plain status, not as an error.
        QCOMPARE(model->status(), QStringLiteral("Calum hasn’t shared a post yet."));
        QVERIFY(!model->isError());

        // Brix published a link: Chrome opens it.
        QVERIFY(TestTask::await(model->openLatestPost(SettingsPerson::brix)));
        QTRY_COMPARE_WITH_TIMEOUT(model->status(), QStringLiteral("Opened in Chrome’s active tab."),
                                  10000);
        QVERIFY2(BrowserTab::reaches(QStringLiteral("https://x.com/i/status/778"), 30000),
                 qPrintable(BrowserTab::address()));

        // Calum assigned to two posts: the one with the larger location wins.
        QCOMPARE(f.write("PATCH", "/rest/v1/sms?id=eq.5", "{\"users\":\"calum\",\"location\":7}"),
                 204);
        // The list is deliberately untidy, with a capital, stray spaces and a second name. Its
        // location 3 loses to the 7 of post 5.
        QCOMPARE(
            f.write("PATCH", "/rest/v1/sms?id=eq.4", "{\"users\":\" Calum ,brix\",\"location\":3}"),
            204);
        // The rows were changed behind the model's back, so it has to load them again before it
        // can see the assignments.
        TestTask::await(model->loadPosts(false, false));
        const auto assigned = model->assignedPost(SettingsPerson::calum);
        QVERIFY(assigned);
        QCOMPARE(assigned->first.id, qint64(5));
        QCOMPARE(assigned->second, QStringLiteral("_ungrouped"));
        // With no published link for this person, the jump falls back to the assigned post.
        QVERIFY(TestTask::await(model->openLatestPost(SettingsPerson::calum)));
        QVERIFY2(BrowserTab::reaches(QStringLiteral("https://x.com/show/status/5"), 10000),
                 qPrintable(BrowserTab::address()));
        QVERIFY(!model->assignedPost(SettingsPerson::other));

        // Opening a link that is not https fails with its text.
        model->openURL(QUrl("http://example.com/"));
        QTRY_COMPARE_WITH_TIMEOUT(model->status(),
                                  QStringLiteral("That post does not contain a valid HTTPS link."),
                                  30000);
        QVERIFY(model->isError());

        // Two opens in a row: the first one's navigation ends after the second has failed, and
        // must not cover the newer outcome.
        model->openURL(QUrl("https://x.com/show/status/6"));
        model->openURL(QUrl("http://example.com/again"));
        // Waits for the slower first navigation to arrive; the extra second after it gives a late
        // status update time to show up before the status is checked.
        QVERIFY2(BrowserTab::reaches(QStringLiteral("https://x.com/show/status/6"), 10000),
                 qPrintable(BrowserTab::address()));
        QTest::qWait(1000);
        QCOMPARE(model->status(), QStringLiteral("That post does not contain a valid HTTPS link."));
        QVERIFY(model->isError());

        // A backend that cannot be read.
        const auto broken = f.model(f.proxy.url());
        // Replaces forwarding altogether, so reads fail too. init() restores it before the next
        // test.
        f.proxy.setHandler([](const Request&) { return Answer::json(500, "{}"); });
        QVERIFY(!TestTask::await(broken->openLatestPost(SettingsPerson::brix)));
        QCOMPARE(broken->status(),
                 QStringLiteral("Couldn’t get Brix’s latest post: Supabase returned HTTP 500."));
        QVERIFY(broken->isError());
    }

    // A browser that comes up (again) is read at once: the pause a failure left holds nothing
    // back, as after Plotboard started its browser.
    void aBrowserThatComesUpIsReadAtOnce() {
        QVERIFY2(m_chromium.port() != 0, "needs the browser of the earlier tests");
        QSettings().setValue(ChromeController::portKey, m_chromium.port());
        QSettings().setValue(AppModel::settingsPersonKey, "Brix");
        const auto model = f.model(f.proxy.url());
        showInChromium(QUrl("https://x.com/brixreads/status/7781"));
        f.forwardAll([](const Request& r, Answer& a) {
            if (r.method == "PATCH")
                a = Answer::json(500, "{}");
        });
        TestTask::await(model->refreshBrowserLocations());
        // Makes sure that a pause is really in force; without one, the rest of the test would
        // prove nothing.
        QVERIFY(model->browserTrackingRetryAfter() > f.clock.now());
        f.forwardAll();
        // Makes the browser unreachable for one pass. Writes already work again by now, so only
        // the pause could still hold publishing back.
        QSettings().setValue(ChromeController::portKey, 1);
        TestTask::await(model->refreshBrowserLocations());
        QCOMPARE(model->browserTrackingNotice(), ChromeController::unreachableNotice());
        QSettings().setValue(ChromeController::portKey, m_chromium.port());
        // The clock has not moved since the failed write, so the pause has not run out. Publishing
        // now shows that the unreachable pass in between lifted it.
        TestTask::await(model->refreshBrowserLocations());
        QCOMPARE(publishedFor("brix"), QStringLiteral("https://x.com/i/status/7781"));
    }
};

// The tests need an event loop but no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestBrowserTracking)
#include "tst_browsertracking.moc"
