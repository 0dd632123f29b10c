/*
 * Drives one running copy of the app by clicks and checks the outcome in the model, QSettings, the
 * server's rows and the windows. The app is started once in initTestCase() and the slots run in
 * the order of their declaration, building on one another: the first opens the settings that the
 * second uses, and the card click needs Calum chosen before it. A local page server supplies the
 * article and the update feeds. Web links the app opens are caught in a list instead of reaching a
 * real browser.
 */
#include "adreadpanelhandler.h"
#include "adreadtrackermodel.h"
#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "browsertab.h"
#include "chromecontroller.h"
#include "devtoolsbrowser.h"
#include "pageserver.h"
#include "plotboardbrowser.h"
#include "updatechecker.h"

#include <QDesktopServices>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

namespace {

// Builds a feed with a single release. Both arguments go into one arg() call, which fills the
// places in one pass, so a percent sign inside the version or link is not taken for another place.
QByteArray feed(const QString& version, const QString& link) {
    return QStringLiteral(
               "<?xml version=\"1.0\"?><rss version=\"2.0\" "
               "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
               "<title>Plotboard</title><item><title>Plotboard %1</title>"
               "<sparkle:version>%1</sparkle:version>"
               "<enclosure url=\"%2\" length=\"1\" type=\"application/octet-stream\"/>"
               "</item></channel></rss>")
        .arg(version, link)
        .toUtf8();
}

} // namespace

// A crew member's settings: who this copy belongs to (stored, tracked, assigned, and the ad
// reads for Brix), and "Check for Updates…" against a feed served here.
class TestSettingsUser : public QObject {
    Q_OBJECT

    PageServer m_pages;
    // Declared after the page server and so destroyed before it. The lambda is called on the spot
    // because the options must be complete when the member is constructed.
    AppDriver m_app{[] {
        AppDriver::Options options;
        options.person = QStringLiteral("Other");
        options.startableBrowser = true;
        return options;
    }()};
    // Filled by openedLink() and cleared before each update check, so that one data row does not
    // see the links of another.
    QList<QUrl> m_opened;

    // Asked for anew on each call rather than kept, as the panel may not exist yet; callers that
    // can come that early test for null.
    QQuickWindow* settings() { return m_app.settingsPanel(); }

    // A missed click returns at once instead of using up the wait. Null and hidden both count as
    // not open yet.
    bool openSettings() {
        if (!m_app.click(QStringLiteral("settingsButton")))
            return false;
        return AppDriver::waitFor([&] { return settings() && settings()->isVisible(); });
    }

    // Needs the settings to be open already. The model is read right after the click with no wait,
    // so the choice has to take effect by the time the click returns.
    bool choose(const QString& person) {
        QQuickItem* row = m_app.find(QStringLiteral("personRow") + person, settings());
        if (!row)
            return false;
        // Right of the name: the whole line picks the person.
        m_app.click(row, QPointF(row->width() - 20, row->height() / 2));
        return m_app.model()->selectedSettingsPerson().rawValue() == person;
    }

    // Names the row that holds the check mark, found two parents above it, so this depends on how
    // the row is nested. With no mark or several it returns text such as "2 marks", which fails
    // the comparison and shows the count.
    QString selectedMarkRow() {
        const QList<QQuickItem*> marks =
            m_app.shown(QStringLiteral("selectedPersonMark"), settings());
        if (marks.size() != 1)
            return QStringLiteral("%1 marks").arg(marks.size());
        return marks.first()->parentItem()->parentItem()->objectName();
    }

    // Reads the post from the server rather than from the app, so it shows what was really saved.
    // A post without a row gives an empty string, the same as one without users.
    QString usersOf(const QString& postID) {
        const QJsonArray rows = m_app.read("/rest/v1/sms?select=users&id=eq." + postID.toUtf8());
        return rows.isEmpty() ? QString()
                              : rows.first().toObject().value(QStringLiteral("users")).toString();
    }

    // A panel that was never created counts as not shown.
    bool adReadPanelShown() { return m_app.adReadPanel() && m_app.adReadPanel()->isVisible(); }

public slots:
    // QDesktopServices calls this by name, so it must be a slot. It is kept out of the private
    // slots because Qt Test would take it for a test there.
    void openedLink(const QUrl& url) { m_opened << url; }

private slots:
    void initTestCase() {
        m_pages.setPage("/article",
                        {200, "text/html", "<title>Read on air</title><p>Text.</p>", {}});
        QVERIFY2(m_app.start(), qPrintable(m_app.error()));
        // Appends the article to whatever arguments the variable holds once the app has started.
        // The encoded form has no spaces, so the address stays one argument, and this happens
        // before a test starts the browser.
        qputenv(PlotboardBrowser::argumentsVariable,
                qgetenv(PlotboardBrowser::argumentsVariable) + ' ' +
                    m_pages.url(QStringLiteral("/article")).toEncoded());
        // Both schemes are taken over, since a click on a link would otherwise leave the test and
        // open the desktop's browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openedLink");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openedLink");
    }

    // The handlers are global to the process and point at this object, so they must go before it
    // does.
    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    void settingsOpenBesideTheSidebar() {
        // The app starts as "Other", for whom the ad reads stay hidden.
        QVERIFY(!adReadPanelShown());
        QVERIFY(openSettings());
        const QRectF panel = m_app.delegate()->settingsPanel()->frame();
        const QRectF sidebar = m_app.delegate()->panel()->frame();
        QCOMPARE(panel.size(), QSizeF(290, 280));
        QCOMPARE(panel.right(), sidebar.left() - 10);
        // Top edges aligned (y grows upward), 12 points inside the visible frame.
        const QRectF visible = m_app.delegate()->panel()->screenDescription()->visibleFrame;
        // With y growing upward, QRectF's bottom() is y plus height and thus the upper edge on
        // screen. If the visible frame ends at 800 and the sidebar at 795, the panel ends at
        // min(795, 788) = 788.
        QCOMPARE(panel.bottom(), std::min(sidebar.bottom(), visible.bottom() - 12));
        QCOMPARE(selectedMarkRow(), QStringLiteral("personRowOther"));
        QVERIFY(m_app.findText(QStringLiteral("Check for Updates…"), settings()));
        QVERIFY(m_app.screenshot(QStringLiteral("settings"), settings()));
    }

    void choosingCalumStoresItAndSharesCalumsPosts() {
        QVERIFY(choose(QStringLiteral("Calum")));
        // A new QSettings is read rather than the model, which shows that the choice reached the
        // stored settings and not just the running app.
        QCOMPARE(QSettings().value(AppModel::settingsPersonKey).toString(),
                 QStringLiteral("Calum"));
        QCOMPARE(selectedMarkRow(), QStringLiteral("personRowCalum"));
        QVERIFY(!adReadPanelShown());
        // Tracking now runs for Calum: with no browser it offers one; in it Calum reads a post.
        QVERIFY(AppDriver::waitFor([&] { return m_app.find(QStringLiteral("startBrowserButton")); },
                                   15000));
        QVERIFY(m_app.findText(m_app.model()->browserTrackingNotice(), settings()));
        QVERIFY(m_app.screenshot(QStringLiteral("settings-notice"), settings()));
        QVERIFY(m_app.click(QStringLiteral("startBrowserButton")));
        // Starting a browser is slow, hence the long wait. Exactly one process must run and the
        // offer must be gone; on a timeout the app's own notice is printed as the reason.
        QVERIFY2(AppDriver::waitFor(
                     [&] {
                         return m_app.browserProcesses().size() == 1 &&
                                !m_app.find(QStringLiteral("startBrowserButton"));
                     },
                     60000),
                 qPrintable(m_app.model()->browserTrackingNotice()));
        // An invalid time means that nothing is being held back. The comparison uses the model's
        // clock, because the retry time belongs to it, and 35 seconds leaves room beyond the
        // 30-second hold.
        QVERIFY(AppDriver::waitFor(
            [&] {
                const QDateTime retryAfter = m_app.model()->browserTrackingRetryAfter();
                return !retryAfter.isValid() || m_app.model()->clock()->now() >= retryAfter;
            },
            35000));
        // The port is optional and is dereferenced below, so it is checked first.
        const std::optional<quint16> port = TestTask::await(ChromeController::controllablePort());
        QVERIFY(port);
        const QUrl post(QStringLiteral("https://x.com/calumreads/status/1868000000000000555"));
        TestTask::await(DevToolsBrowser::navigate(*port, post));
        // The pass that read the new browser's blank tab may come only now, holding publishing
        // back for its 30 seconds: waited out too.
        QVERIFY2(AppDriver::waitFor(
                     [&] {
                         // The stored link differs from the one visited: the account name in the
                         // path gives way to "i" while the post's number stays.
                         return m_app.setting(QStringLiteral("browser_post_calum")) ==
                                QStringLiteral("https://x.com/i/status/1868000000000000555");
                     },
                     60000),
                 qPrintable(m_app.model()->browserTrackingNotice()));
        // Brix's setting may be absent or hold another post. It must not hold this one, whose
        // number ends in 555.
        QVERIFY(!m_app.setting(QStringLiteral("browser_post_brix")) ||
                !m_app.setting(QStringLiteral("browser_post_brix"))->contains("555"));
    }

    void aCardClickAssignsThePostToCalum() {
        // Looks for a card with at least 60 points in view, so the click has something to land on,
        // and without Calum among its users, as an assigned card would prove nothing.
        QQuickItem* card = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            for (QQuickItem* shown : m_app.shown(QStringLiteral("postCard"))) {
                if (m_app.visibleRect(shown).height() >= 60 &&
                    !shown->property("users").toString().contains(QStringLiteral("calum"))) {
                    card = shown;
                    return true;
                }
            }
            return false;
        }));
        // Read before the click, so the card item is not needed once the app starts updating.
        const QString id = card->property("postID").toString();
        // Clicks the middle of the visible part, mapped back to the card's own coordinates. The
        // middle of the whole card could lie outside the view when the list cuts it off.
        m_app.click(card, card->mapFromScene(m_app.visibleRect(card).center()));
        QVERIFY2(AppDriver::waitFor([&] { return usersOf(id).contains(QStringLiteral("calum")); }),
                 qPrintable(usersOf(id)));
    }

    void choosingBrixSlidesTheAdReadsInAndOtherSlidesThemOut() {
        QVERIFY(openSettings());
        QVERIFY(choose(QStringLiteral("Brix")));
        QCOMPARE(QSettings().value(AppModel::settingsPersonKey).toString(), QStringLiteral("Brix"));
        QVERIFY(AppDriver::waitFor([&] { return adReadPanelShown(); }));
        // It rises from below the screen to stand on its bottom.
        const QRectF visible = m_app.delegate()->panel()->screenDescription()->visibleFrame;
        // The frame keeps moving during the slide, so its position is compared after the slide has
        // ended.
        QVERIFY(AppDriver::waitFor([&] { return !m_app.delegate()->adReads()->isSliding(); }));
        // Here y() is the lower edge, again because y grows upward.
        QCOMPARE(m_app.delegate()->adReadPanel()->frame().y(), visible.y());
        QVERIFY(m_app.find(QStringLiteral("adReadsButton")));

        QVERIFY(choose(QStringLiteral("Other")));
        QVERIFY(AppDriver::waitFor([&] { return !adReadPanelShown(); }));
        QVERIFY(!m_app.find(QStringLiteral("adReadsButton")));
        QCOMPARE(selectedMarkRow(), QStringLiteral("personRowOther"));
        // Choosing the person already chosen still stores it.
        QSettings().remove(AppModel::settingsPersonKey);
        // The key was removed while the model still had "Other", so the value can come back only
        // if choosing writes it without a change of person.
        QVERIFY(choose(QStringLiteral("Other")));
        QCOMPARE(QSettings().value(AppModel::settingsPersonKey).toString(),
                 QStringLiteral("Other"));
    }

    void closeFadesTheSettingsOutAndReopensThemInPlace() {
        const QPointF where = m_app.delegate()->settingsPanel()->frame().topLeft();
        QQuickItem* close = m_app.find(QStringLiteral("closeSettingsButton"), settings());
        // The pointer must rest on the button first, since the circle and the tooltip checked
        // below are its answer to hovering.
        m_app.hover(close);
        QTRY_COMPARE(close->property("circleOpacity").toDouble(), 0.14);
        QVERIFY(
            m_app.shownToolTips(settings()).contains(QStringLiteral("Close Settings")) ||
            AppDriver::waitFor([&] {
                return m_app.shownToolTips(settings()).contains(QStringLiteral("Close Settings"));
            }));
        m_app.click(close);
        QVERIFY(AppDriver::waitFor([&] { return !settings()->isVisible(); }));
        // A fade that left its last value behind would make the reopened panel invisible, so
        // opacity must be full again once the window is hidden.
        QCOMPARE(settings()->opacity(), 1.0);
        QVERIFY(openSettings());
        QCOMPARE(m_app.delegate()->settingsPanel()->frame().topLeft(), where);
    }

    void checkForUpdates_data() {
        // An empty path means that no feed is configured, "unreachable" is a marker handled by the
        // test, and other values are paths on the page server. An empty message means that just
        // the fixed beginning of the error can be known.
        QTest::addColumn<std::optional<QString>>("feedPath");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString link = QStringLiteral("https://downloads.example.com/Plotboard-99.2.dmg");
        const std::optional<QString> feedPath(QStringLiteral("/appcast.xml"));
        QTest::newRow("newer") << feedPath << feed(QStringLiteral("99.2"), link)
                               << QStringLiteral("Plotboard 99.2 is available.");
        // The extra part makes the texts differ while the versions stay equal: 1.2 and 1.2.0 are
        // the same release.
        QTest::newRow("equal") << feedPath << feed(UpdateChecker::currentVersion() + ".0", link)
                               << QStringLiteral("Plotboard is up to date.");
        QTest::newRow("older") << feedPath << feed(QStringLiteral("0.0.9"), link)
                               << QStringLiteral("Plotboard is up to date.");
        QTest::newRow("malformed")
            << feedPath << QByteArray("<rss><channel><item>")
            << QStringLiteral("Couldn’t check for updates: the update feed is not readable XML");
        QTest::newRow("not rss")
            << feedPath << QByteArray("<html><body>Hello</body></html>")
            << QStringLiteral("Couldn’t check for updates: the update feed is not an RSS feed.");
        // The empty body keeps the test from setting a page, and that is what brings about the
        // 404.
        QTest::newRow("not found")
            << std::optional<QString>(QStringLiteral("/missing.xml")) << QByteArray()
            << QStringLiteral(
                   "Couldn’t check for updates: the update feed answered with HTTP status 404.");
        // This XML is unfinished as well as too long. The expected message is about the size, so
        // the limit has to act before the parser complains.
        QTest::newRow("oversized")
            << feedPath
            << QByteArray("<rss version=\"2.0\"><channel>") + QByteArray(2 * 1024 * 1024, ' ')
            << QStringLiteral("Couldn’t check for updates: the update feed is larger than 1 MB.");
        QTest::newRow("unreachable")
            << std::optional<QString>(QStringLiteral("unreachable")) << QByteArray() << QString();
        QTest::newRow("none configured")
            << std::optional<QString>() << QByteArray()
            << QStringLiteral("Updates are not configured for this copy.");
    }

    void checkForUpdates() {
        QFETCH(std::optional<QString>, feedPath);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        if (!feedPath) {
            m_app.setUpdateFeedURL(std::nullopt);
        } else if (*feedPath == u"unreachable") {
            // A port nobody listens on.
            m_app.setUpdateFeedURL(QStringLiteral("http://127.0.0.1:1/appcast.xml"));
        } else {
            // Rows share one path, so setting the page replaces the feed of the row before.
            if (!body.isEmpty())
                m_pages.setPage(*feedPath, {200, "application/rss+xml", body, {}});
            m_app.setUpdateFeedURL(m_pages.url(*feedPath).toString());
        }
        // Opens the settings if they are closed, so a single row can also be run by itself.
        if (!settings() || !settings()->isVisible())
            QVERIFY(openSettings());
        m_opened.clear();
        QQuickItem* row = m_app.find(QStringLiteral("checkForUpdatesRow"), settings());
        QVERIFY(row);
        // Right of the text: the whole row is the button.
        m_app.click(row, QPointF(row->width() - 20, row->height() / 2));
        QQuickItem* text = nullptr;
        // Waits for the check to end as well as for the text, because a message seen while
        // checking is not yet the result.
        QVERIFY(AppDriver::waitFor([&] {
            text = m_app.find(QStringLiteral("updateMessage"), settings());
            return text &&
                   m_app.delegate()->updateChecker()->state() != UpdateChecker::State::Checking;
        }));
        // The fixed beginning of an error is 28 characters long, so a length above 30 demands some
        // detail after it. Messages that are not errors must match in full.
        const QString shown = text->property("text").toString();
        // Errors carry their detail after the fixed part.
        if (message.isEmpty())
            QVERIFY2(shown.startsWith(QStringLiteral("Couldn’t check for updates: ")) &&
                         shown.size() > 30,
                     qPrintable(shown));
        else if (message.startsWith(QStringLiteral("Couldn’t")))
            QVERIFY2(shown.startsWith(message), qPrintable(shown));
        else
            QCOMPARE(shown, message);
        QVERIFY(m_app.screenshot(QStringLiteral("settings-update-") + QTest::currentDataTag(),
                                 settings()));
        QQuickItem* download = m_app.find(QStringLiteral("updateDownloadButton"), settings());
        // The button must be there exactly when a newer version is offered; a download offered
        // after an error or for an old version fails here.
        QCOMPARE(download != nullptr, message.endsWith(QStringLiteral("is available.")));
        if (download) {
            m_app.click(download);
            // Polled, since the link may be handed over a little after the click. The list must
            // hold this one link and nothing else.
            QTRY_COMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral(
                                       "https://downloads.example.com/Plotboard-99.2.dmg"))});
        } else {
            QQuickItem* dismiss = m_app.find(QStringLiteral("updateDismissButton"), settings());
            QVERIFY(dismiss);
            m_app.click(dismiss);
            QVERIFY(m_opened.isEmpty());
        }
        // Both buttons must close the sheet, or the next row could read this row's message as its
        // own.
        QVERIFY(AppDriver::waitFor(
            [&] { return !m_app.find(QStringLiteral("updateSheet"), settings()); }));
    }

    void settingsFlipBesideASidebarNearTheLeftEdge() {
        // The items and windows used below are all looked up after the restart, so none of them
        // belong to the earlier run.
        QVERIFY2(m_app.restartApp(), qPrintable(m_app.error()));
        QQuickItem* strip = m_app.find(QStringLiteral("headerDragStrip"));
        QVERIFY(strip);
        const QPointF from = strip->mapToScene(QPointF(20, strip->height() / 2));
        const double left = m_app.delegate()->panel()->frame().x();
        const QRectF visible = m_app.delegate()->panel()->screenDescription()->visibleFrame;
        // Moves the sidebar to 40 points from the visible left edge: from 1100 on a screen
        // starting at 0 it goes 1060 to the left. Too little room is left there for the panel.
        m_app.drag(m_app.sidebar(), from, from - QPointF(left - visible.x() - 40, 0));
        // The 300 is the panel's width of 290 plus the gap of 10; below it the settings cannot
        // stand on the left.
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.delegate()->panel()->frame().x() < visible.x() + 300; }));
        QTest::qWait(300); // the drag's screen check settles
        QVERIFY(openSettings());
        const QRectF panel = m_app.delegate()->settingsPanel()->frame();
        const QRectF sidebar = m_app.delegate()->panel()->frame();
        // The mirror image of the usual place, with the same gap of 10 on the other side.
        QCOMPARE(panel.left(), sidebar.right() + 10);
        QVERIFY(m_app.screenshot(QStringLiteral("settings-right-of-sidebar"), settings()));
    }
};

// Real windows are shown and clicked, so this needs a GUI application, unlike the tests that use
// the guiless main.
QTEST_MAIN(TestSettingsUser)
#include "tst_settingsuser.moc"
