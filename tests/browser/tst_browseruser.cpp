/*
 * Clicks through the running app and checks the outcome from outside it: the address in the
 * browser's tab, the settings and posts stored behind the app, and the list of browser processes.
 * The tests share one app, one page server and one browser profile, and Qt Test runs them in the
 * order they are declared, so their order matters. The browser is first started by a click on the
 * offer, the next four tests use that same process, and the last three close it and check what
 * follows. A link stored by one test is also what a later jump opens.
 */
#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "boardlayout.h"
#include "browsertab.h"
#include "chromecontroller.h"
#include "chromiumprocess.h"
#include "devtoolsactiveport.h"
#include "devtoolsbrowser.h"
#include "pageserver.h"
#include "plotboardbrowser.h"

#include <QDir>
#include <QJsonObject>
#include <QQuickItem>
#include <QSettings>
#include <QTest>

namespace {

// Compared whole with the model's notice as well as looked for on screen, so the curly apostrophe
// and the full stop have to match the app's text exactly.
const QString startOffer = QStringLiteral("Start Plotboard’s browser to share and jump to posts.");
// The form without a user name, which a jump ends up at even when the stored link names the
// account.
const QString calumsPost = QStringLiteral("https://x.com/i/status/1868000000000000042");

} // namespace

// Brix on a machine where no browser can be controlled: the sidebar offers to start Plotboard's
// own (a real headless Chromium here), and sharing, sending the tab and jumping run through it.
class TestBrowserUser : public QObject {
    Q_OBJECT

    PageServer m_pages;
    // The options are built in place because the app driver takes them at construction, before
    // initTestCase() starts the app.
    AppDriver m_app{[] {
        AppDriver::Options options;
        options.startableBrowser = true;
        return options;
    }()};

    // The host browsing to a page in the browser.
    static void browseTo(const QUrl& url) {
        // The port is looked up at each call, since a restarted browser may listen on a different
        // one.
        const std::optional<quint16> port = TestTask::await(ChromeController::controllablePort());
        QVERIFY(port);
        // This goes straight to the browser and not through the app's own jump, so the app has to
        // discover the new address by itself.
        QCOMPARE(TestText::errorOf([&] { TestTask::await(DevToolsBrowser::navigate(*port, url)); }),
                 QStringLiteral("no error"));
        QVERIFY2(BrowserTab::reaches(url.toString()), qPrintable(BrowserTab::address()));
    }

    // Both the text and the button must be there; either one alone does not count as the offer.
    bool offerShown() {
        return m_app.findText(startOffer) && m_app.find(QStringLiteral("startBrowserButton"));
    }

    // Reads the stored rows back from the server. The link may stand anywhere in a post's content,
    // so text around it does not matter.
    bool hasPostLinking(const QString& link) {
        for (const QJsonValue& row : m_app.read("/rest/v1/sms?select=content"))
            if (row.toObject().value(QStringLiteral("content")).toString().contains(link))
                return true;
        return false;
    }

private slots:
    void initTestCase() {
        m_pages.setPage("/article",
                        {200, "text/html", "<title>Read on air</title><p>Text.</p>", {}});
        QVERIFY2(m_app.start(), qPrintable(m_app.error()));
        // The browser opens on a page, as a host's does: a blank tab is a failed read for
        // tracking, which would hold publishing back for 30 seconds.
        qputenv(PlotboardBrowser::argumentsVariable,
                qgetenv(PlotboardBrowser::argumentsVariable) + ' ' +
                    m_pages.url(QStringLiteral("/article")).toEncoded());
    }

    void theSidebarOffersToStartTheBrowser() {
        QVERIFY(AppDriver::waitFor([&] { return offerShown(); }));
        QCOMPARE(m_app.model()->browserTrackingNotice(), startOffer);
        QVERIFY(m_app.browserProcesses().isEmpty());
        QVERIFY(m_app.screenshot(QStringLiteral("browser-offer")));
    }

    void startBrowserStartsItOnItsOwnProfile() {
        QVERIFY(m_app.click(QStringLiteral("startBrowserButton")));
        // The intermediate state is checked before the wait for the offer to go, because it is
        // gone once the browser is up.
        QVERIFY(m_app.waitForText(QStringLiteral("Starting…")));
        QVERIFY(!m_app.find(QStringLiteral("startBrowserButton"))->isEnabled());
        QVERIFY(m_app.waitUntilGone(startOffer, 40000));
        QCOMPARE(m_app.browserProcesses().size(), 1);
        QVERIFY(DevToolsActivePort::read(m_app.browserProfile()));
        QVERIFY(!m_app.model()->isError());
        QVERIFY(m_app.screenshot(QStringLiteral("browser-started")));
    }

    void theXPostBrixReadsIsShared() {
        // A pass that read the tab before its first page had loaded holds publishing back for 30
        // seconds; that is waited out.
        QVERIFY(AppDriver::waitFor(
            [&] {
                // An invalid time means nothing is being held back. Otherwise the model's own
                // clock decides, and the 35 second limit leaves 5 seconds beyond the 30 second
                // hold.
                const QDateTime retryAfter = m_app.model()->browserTrackingRetryAfter();
                return !retryAfter.isValid() || m_app.model()->clock()->now() >= retryAfter;
            },
            35000));
        browseTo(QUrl(QStringLiteral("https://x.com/brixreads/status/1868000000000000777?s=20")));
        QVERIFY2(AppDriver::waitFor(
                     [&] {
                         // The stored link is the shortened one: the account name and "?s=20" are
                         // dropped and only the number 1868000000000000777 is kept.
                         return m_app.setting(QStringLiteral("browser_post_brix")) ==
                                QStringLiteral("https://x.com/i/status/1868000000000000777");
                     },
                     15000),
                 qPrintable(m_app.model()->browserTrackingNotice()));
    }

    void addCurrentPageSendsTheTab() {
        const QString link = m_pages.url(QStringLiteral("/article")).toString();
        browseTo(QUrl(link));
        QVERIFY(m_app.waitForText(QStringLiteral("Add Current Page")));
        QVERIFY(m_app.click(QStringLiteral("addPageButton")));
        QVERIFY(AppDriver::waitFor([&] { return hasPostLinking(link); }, 20000));
    }

    void goToCalumOpensCalumsPost() {
        // Stored with the account name in it, so the jump also shows that "calumreads/status/…42"
        // is opened as "i/status/…42".
        QCOMPARE(m_app.write("POST", "/rest/v1/plotboard-settings",
                             "{\"key\":\"browser_post_calum\",\"value\":\"https://x.com/calumreads/"
                             "status/1868000000000000042\"}"),
                 201);
        QVERIFY(m_app.click(QStringLiteral("goToCalum")));
        QVERIFY2(BrowserTab::reaches(calumsPost), qPrintable(BrowserTab::address()));
        QCOMPARE(m_app.browserProcesses().size(), 1);
    }

    // Another crew member's copy on this machine uses the same browser.
    void aSecondCopyUsesTheSameBrowser() {
        const QList<qint64> running = m_app.browserProcesses();
        const auto second = m_app.secondCopy();
        second->openURL(QUrl(QStringLiteral("https://x.com/i/status/1868000000000000043")));
        QVERIFY(AppDriver::waitFor(
            [&] { return second->status() == QStringLiteral("Opened in Chrome’s active tab."); }));
        QVERIFY2(BrowserTab::reaches(QStringLiteral("https://x.com/i/status/1868000000000000043")),
                 qPrintable(BrowserTab::address()));
        // Comparing process ids, not just their number, also rules out that the browser was
        // replaced by a new one.
        QCOMPARE(m_app.browserProcesses(), running);
    }

    void aClosedBrowserIsNoticedAndStartsAgain() {
        const QList<qint64> before = m_app.browserProcesses();
        ChromiumProcess::stopBrowsersUsing(m_app.browserProfile());
        QVERIFY(AppDriver::waitFor([&] { return offerShown(); }));
        QVERIFY(m_app.screenshot(QStringLiteral("browser-closed")));
        QVERIFY(m_app.click(QStringLiteral("startBrowserButton")));
        QVERIFY(m_app.waitUntilGone(startOffer, 40000));
        const QList<qint64> after = m_app.browserProcesses();
        QCOMPARE(after.size(), 1);
        // A different id proves a new process; a count of 1 would also fit a browser that had
        // never closed.
        QVERIFY(after != before);
    }

    // With the browser closed, a jump starts it and opens the post.
    void aJumpStartsTheClosedBrowser() {
        ChromiumProcess::stopBrowsersUsing(m_app.browserProfile());
        QVERIFY(m_app.browserProcesses().isEmpty());
        // Clicked without waiting for the offer to return, so the jump has to cope with a browser
        // that has only just gone. The post it opens is the one goToCalumOpensCalumsPost() stored.
        QVERIFY(m_app.click(QStringLiteral("goToCalum")));
        QVERIFY2(BrowserTab::reaches(calumsPost), qPrintable(BrowserTab::address()));
        const QList<qint64> running = m_app.browserProcesses();
        QVERIFY2(running.size() == 1, qPrintable(ChromiumProcess::describe(running)));
        QVERIFY(m_app.waitUntilGone(startOffer));
    }

    // No browser installed: nothing to offer; a jump says what is missing.
    void withoutABrowserTheJumpSaysWhatIsMissing() {
        const QString missing = QDir(m_app.browserProfile()).filePath(QStringLiteral("no-browser"));
        // Set before the browser is stopped, so that nothing can start the real one in between.
        // The setting is not put back, which is why this test comes last.
        QSettings().setValue(PlotboardBrowser::executableKey, missing);
        ChromiumProcess::stopBrowsersUsing(m_app.browserProfile());
        const QString text = QStringLiteral("Plotboard can’t find the browser at %1.").arg(missing);
        // The notice changes only once the app has noticed that the browser is gone, hence the
        // wait. The click further down then has to show the same text as an error.
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->browserTrackingNotice() == text; }));
        QVERIFY(!m_app.find(QStringLiteral("browserStartLine")));
        QVERIFY(m_app.click(QStringLiteral("goToCalum")));
        QVERIFY(m_app.waitForText(text));
        QVERIFY(m_app.model()->isError());
        QVERIFY(!m_app.find(QStringLiteral("startBrowserButton")));
        QVERIFY(m_app.browserProcesses().isEmpty());
        QVERIFY(m_app.screenshot(QStringLiteral("browser-missing")));
    }
};

QTEST_MAIN(TestBrowserUser)
#include "tst_browseruser.moc"
