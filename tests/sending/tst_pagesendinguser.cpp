#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "chromecontroller.h"
#include "clock.h"
#include "pageserver.h"
#include "panelanimation.h"
#include "plotboardbrowser.h"
#include "plotboardpanel.h"
#include "sendingpanels.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

// Sending pages as the crew does, with the app's own browser (a real headless Chromium): every
// page sent gets a small panel at the top left that shows it being sent, added (and gone three
// seconds later), or failed with Retry; many at once stack in columns. The model's clock and the
// animations run only when the test moves them.
class TestPageSendingUser : public QObject {
    Q_OBJECT

    PageServer m_pages;
    ManualClock m_clock;
    ManualAnimationClock m_animation;
    std::atomic_int m_ingestionDelayMs = 0;
    AppDriver m_app{[this] {
        AppDriver::Options options;
        options.startableBrowser = true;
        options.clock = &m_clock;
        options.animationClock = &m_animation;
        // The ingestion endpoint answers late while the test says so.
        options.adjust = [this](const ScriptedServer::Request& request,
                                ScriptedServer::Answer& answer) {
            if (request.path().endsWith("/api/sms"))
                answer.delayMs = m_ingestionDelayMs;
        };
        return options;
    }()};

    SendingPanels* sending() { return m_app.delegate()->sendingPanels(); }
    QList<PlotboardPanel*> panels() {
        return sending() ? sending()->panels() : QList<PlotboardPanel*>();
    }

    QString title(PlotboardPanel* panel) {
        QQuickItem* item = m_app.find(QStringLiteral("sendingTitle"), panel);
        return item ? item->property("text").toString() : QString();
    }
    QString link(PlotboardPanel* panel) {
        QQuickItem* item = m_app.find(QStringLiteral("sendingLink"), panel);
        return item ? item->property("text").toString() : QString();
    }

    bool hasPostLinking(const QString& address) {
        for (const QJsonValue& row : m_app.read("/rest/v1/sms?select=content"))
            if (row.toObject().value(QStringLiteral("content")).toString().contains(address))
                return true;
        return false;
    }

    // Every panel's slide has ended and closed it.
    void finishSlides() {
        m_animation.advance(SendingPanels::slideOutDuration);
        QVERIFY(AppDriver::waitFor([&] { return sending()->slidingCount() == 0; }));
    }

    bool onBoard(const QString& address) {
        for (const PlotboardRow& row : m_app.model()->rows())
            for (const PlotboardPost& post : row.posts)
                if (post.destinationURL.toString() == address)
                    return true;
        return false;
    }

    bool send(const QString& address) {
        QQuickItem* field = m_app.find(QStringLiteral("pageLinkField"));
        if (!field || !m_app.replaceText(field, address))
            return false;
        return m_app.click(QStringLiteral("addPageButton"));
    }

private slots:
    void initTestCase() {
        for (int i = 0; i <= 10; ++i) {
            const QByteArray page =
                QStringLiteral("<title>Page %1</title><p>Text.</p>").arg(i).toUtf8();
            m_pages.setPage(QStringLiteral("/page%1").arg(i), {200, "text/html", page, {}});
            m_pages.setPage(QStringLiteral("/stack%1").arg(i), {200, "text/html", page, {}});
        }
        QVERIFY2(m_app.start(), qPrintable(m_app.error()));
        // The browser the app starts opens on a page, as a host's does.
        qputenv(PlotboardBrowser::argumentsVariable,
                qgetenv(PlotboardBrowser::argumentsVariable) + ' ' +
                    m_pages.url(QStringLiteral("/page0")).toEncoded());
    }

    // No browser runs: sending the current page starts it and fails, saying what to do; Retry
    // then sends the page the browser shows.
    void withoutABrowserTheSendFailsAndRetrySendsIt() {
        m_ingestionDelayMs = 1500;
        QVERIFY(m_app.waitForText(QStringLiteral("Add Current Page")));
        QVERIFY(m_app.click(QStringLiteral("addPageButton")));
        QVERIFY(AppDriver::waitFor([&] { return panels().size() == 1; }));
        PlotboardPanel* panel = panels().first();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(title(panel), QStringLiteral("Sending page…"));
        QCOMPARE(link(panel), QStringLiteral("Current Chrome page"));
        QVERIFY(m_app.find(QStringLiteral("sendingSpinner"), panel));
        QVERIFY(!m_app.find(QStringLiteral("sendingDismiss"), panel));
        QCOMPARE(panel->geometry(), QRect(16, 16, 360, 68));

        QVERIFY(AppDriver::waitFor(
            [&] { return title(panel) == ChromeController::browserJustStarted; }, 40000));
        QVERIFY(m_app.find(QStringLiteral("sendingWarning"), panel));
        QVERIFY(m_app.find(QStringLiteral("sendingRetry"), panel));
        QVERIFY(m_app.find(QStringLiteral("sendingDismiss"), panel));
        QCOMPARE(link(panel), QStringLiteral("Current Chrome page"));
        QVERIFY(m_app.screenshot(QStringLiteral("sending-failed"), panel));
        QCOMPARE(m_app.browserProcesses().size(), 1);

        m_app.click(m_app.find(QStringLiteral("sendingRetry"), panel));
        // The failed submission's panel leaves; the new one sends the browser's page.
        QVERIFY(
            AppDriver::waitFor([&] { return panels().size() == 1 && panels().first() != panel; }));
        QCOMPARE(sending()->slidingCount(), 1);
        finishSlides();
        PlotboardPanel* retried = panels().first();
        const QString address = m_pages.url(QStringLiteral("/page0")).toString();
        QVERIFY(AppDriver::waitFor([&] { return link(retried) == address; }, 20000));
        QCOMPARE(title(retried), QStringLiteral("Sending page…"));
        QVERIFY(AppDriver::waitFor([&] { return title(retried) == QStringLiteral("Page added"); },
                                   20000));
        QVERIFY(hasPostLinking(address));
        m_ingestionDelayMs = 0;
        m_app.click(m_app.find(QStringLiteral("sendingDismiss"), retried));
        QVERIFY(AppDriver::waitFor([&] { return panels().isEmpty(); }));
        finishSlides();
    }

    // With the browser running: sending, then added, then gone three seconds after the board
    // showed the page, sliding out to the left.
    void aSentPageShowsAddedAndGoesAfterThreeSeconds() {
        const int idleSleeps = m_clock.pendingSleeps();
        m_ingestionDelayMs = 1000;
        QVERIFY(send(m_pages.url(QStringLiteral("/page1")).toString()));
        QVERIFY(AppDriver::waitFor([&] { return panels().size() == 1; }));
        PlotboardPanel* panel = panels().first();
        QCOMPARE(title(panel), QStringLiteral("Sending page…"));
        QVERIFY(AppDriver::waitFor([&] { return title(panel) == QStringLiteral("Page added"); },
                                   20000));
        QVERIFY(m_app.find(QStringLiteral("sendingCheck"), panel));
        QVERIFY(!m_app.find(QStringLiteral("sendingRetry"), panel));
        QVERIFY(m_app.find(QStringLiteral("sendingDismiss"), panel));
        QVERIFY(m_app.screenshot(QStringLiteral("sending-added"), panel));
        // The pause starts once the board shows the page.
        QVERIFY(AppDriver::waitFor([&] { return onBoard(link(panel)); }));
        QVERIFY(m_clock.pendingSleeps() > idleSleeps);
        m_clock.advance(2900);
        QTest::qWait(100);
        QCOMPARE(panels(), QList<PlotboardPanel*>{panel});
        m_clock.advance(100);
        QVERIFY(AppDriver::waitFor([&] { return panels().isEmpty(); }));

        // It slides out to the left through the screen's edge, taking no clicks meanwhile.
        QCOMPARE(sending()->slidingCount(), 1);
        QVERIFY(panel->flags().testFlag(Qt::WindowTransparentForInput));
        QCOMPARE(panel->geometry(), QRect(0, 16, 376, 68));
        QQuickItem* card = m_app.find(QStringLiteral("pageSendingView"), panel);
        QVERIFY(card);
        QCOMPARE(card->x(), 16.0);
        m_animation.advance(SendingPanels::slideOutDuration / 2);
        QVERIFY(AppDriver::waitFor([&] { return card->x() < 0; }));
        finishSlides();
        m_ingestionDelayMs = 0;
    }

    // Ten pages at once on an 800-point screen: nine to a column. The sidebar leaves room for
    // one column only, so the tenth starts that column again rather than lying over the sidebar;
    // a dismissed one leaves and the others close up.
    void tenSubmissionsStackBesideTheSidebar() {
        m_ingestionDelayMs = 6000;
        QStringList addresses;
        for (int i = 1; i <= 10; ++i) {
            addresses << m_pages.url(QStringLiteral("/stack%1").arg(i)).toString();
            QVERIFY(send(addresses.last()));
        }
        QVERIFY(AppDriver::waitFor([&] { return panels().size() == 10; }));
        const QList<PlotboardPanel*> stack = panels();
        for (int i = 0; i < 9; ++i)
            QCOMPARE(stack.at(i)->geometry(), QRect(16, 16 + 78 * i, 360, 68));
        QCOMPARE(stack.at(9)->geometry(), QRect(16, 16, 360, 68));
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(link(stack.at(i)), addresses.at(i));
            QVERIFY(!stack.at(i)->geometry().intersects(m_app.sidebar()->geometry()));
        }

        QList<QQuickWindow*> windows{m_app.sidebar()};
        for (PlotboardPanel* panel : stack)
            windows << panel;
        QVERIFY(AppDriver::waitFor([&] {
            for (PlotboardPanel* panel : stack)
                if (!panel->isExposed())
                    return false;
            return true;
        }));
        QVERIFY(m_app.screenshot(QStringLiteral("sending-stack"), QRect(0, 0, 800, 800), windows));

        QVERIFY(AppDriver::waitFor(
            [&] {
                for (PlotboardPanel* panel : stack)
                    if (title(panel) != QStringLiteral("Page added"))
                        return false;
                return true;
            },
            60000));
        QVERIFY(m_app.screenshot(QStringLiteral("sending-stack-added"), QRect(0, 0, 800, 800),
                                 windows));
        m_app.click(m_app.find(QStringLiteral("sendingDismiss"), stack.first()));
        QVERIFY(AppDriver::waitFor([&] { return panels().size() == 9; }));
        for (int i = 0; i < 9; ++i)
            QCOMPARE(panels().at(i)->geometry(), QRect(16, 16 + 78 * i, 360, 68));
        finishSlides();

        QVERIFY(AppDriver::waitFor([&] {
            return std::all_of(addresses.begin(), addresses.end(),
                               [&](const QString& address) { return onBoard(address); });
        }));
        // Each goes three seconds after its own reload; those may end after the board shows all.
        for (int round = 0; round < 5 && !panels().isEmpty(); ++round) {
            m_clock.advance(3000);
            AppDriver::waitFor([&] { return panels().isEmpty(); }, 2000);
        }
        QVERIFY(panels().isEmpty());
        finishSlides();
        for (const QString& address : addresses)
            QVERIFY2(hasPostLinking(address), qPrintable(address));
        m_ingestionDelayMs = 0;
    }
};

QTEST_MAIN(TestPageSendingUser)
#include "tst_pagesendinguser.moc"
