#include "adreadpanelhandler.h"
#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "gridpanelhandler.h"
#include "panelstack.h"
#include "sidebarpanelhandler.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

// Where the panels meet, on a real window system: the grid, the ad reads and settings stacked as
// a person opens them, and every click sent to the window on top at that point of the screen,
// as the person's click is.
class TestPanelStackingUser : public QObject {
    Q_OBJECT

    AppDriver m_app; // Brix: the ad reads are shown at launch

    QQuickWindow* grid() { return m_app.gridPanel(); }
    QQuickWindow* adReads() { return m_app.adReadPanel(); }
    QQuickWindow* settings() { return m_app.settingsPanel(); }

    bool settled() {
        AppDelegate* delegate = m_app.delegate();
        return !delegate->grid()->isAnimatingExpansion() && !delegate->sidebar()->isAnimating() &&
               !delegate->adReads()->isSliding() && !delegate->adReads()->isMinimizing();
    }

    // Clicks a sidebar control where it is on the screen; false when another window took it.
    bool clickInSidebar(const QString& objectName) {
        QQuickItem* item = m_app.find(objectName);
        return item && m_app.clickAt(m_app.screenPoint(item)) == m_app.sidebar();
    }

    bool openGrid() {
        if (!m_app.model()->isExpanded() && !clickInSidebar(QStringLiteral("expandButton")))
            return false;
        return AppDriver::waitFor([&] {
            return grid() && grid()->isVisible() && m_app.model()->isExpanded() && settled();
        });
    }

    // Folds the grid from inside, by a double click on its toolbar.
    bool foldGridFromInside() {
        QQuickItem* toolbar = m_app.find(QStringLiteral("gridToolbar"), grid());
        if (!toolbar || m_app.doubleClickAt(m_app.screenPoint(toolbar)) != grid())
            return false;
        return AppDriver::waitFor(
            [&] { return !m_app.model()->isExpanded() && settled() && !grid()->isVisible(); });
    }

    bool openSettings() {
        if (!clickInSidebar(QStringLiteral("settingsButton")))
            return false;
        return AppDriver::waitFor([&] { return settings() && settings()->isVisible(); });
    }

    void closeSettings() {
        if (settings() && settings()->isVisible())
            m_app.click(m_app.find(QStringLiteral("closeSettingsButton"), settings()));
        QVERIFY(AppDriver::waitFor([&] { return !settings() || !settings()->isVisible(); }));
    }

    // Picks a person in settings where the row is on the screen; the window the click went to.
    QQuickWindow* choose(const QString& person) {
        QQuickItem* row = m_app.find(QStringLiteral("personRow") + person, settings());
        if (!row)
            return nullptr;
        return m_app.clickAt(m_app.screenPoint(row, QPointF(row->width() - 20, row->height() / 2)));
    }

    // The middle of the part of the screen two windows share.
    static QPoint sharedPoint(QWindow* a, QWindow* b) {
        const QRect shared = a->geometry().intersected(b->geometry());
        return shared.isEmpty() ? QPoint(-1, -1) : shared.center();
    }

    QString nameOf(QWindow* window) {
        if (!window)
            return QStringLiteral("no window");
        return window == grid()            ? QStringLiteral("grid")
               : window == adReads()       ? QStringLiteral("ad reads")
               : window == settings()      ? QStringLiteral("settings")
               : window == m_app.sidebar() ? QStringLiteral("sidebar")
                                           : window->title();
    }

    // The app switched away from and back to, as the person does with another program.
    void switchAwayAndBack() {
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        QTest::qWait(50);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QTest::qWait(100);
    }

    // The whole screen, the panels drawn in the order the app keeps them in (the one the
    // stacking checks find on the window system).
    void screenshotOfTheScreen(const QString& name) {
        QList<QQuickWindow*> windows;
        for (QWindow* window : m_app.delegate()->stack()->order())
            if (auto* quick = qobject_cast<QQuickWindow*>(window))
                windows.append(quick);
        QVERIFY(m_app.screenshot(name, QRect(QPoint(0, 0), m_app.sidebar()->screen()->size()),
                                 windows));
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_app.start(), qPrintable(m_app.error()));
        QVERIFY(
            AppDriver::waitFor([&] { return adReads() && adReads()->isVisible() && settled(); }));
    }

    void theOpenGridCoversTheAdReads() {
        QVERIFY(openGrid());
        const QPoint shared = sharedPoint(grid(), adReads());
        QVERIFY2(shared.x() >= 0, "the ad reads stand beside the grid, not under it");
        QCOMPARE(nameOf(m_app.windowAt(shared)), QStringLiteral("grid"));
        screenshotOfTheScreen(QStringLiteral("stacking-grid-over-adreads"));

        // Folded from inside and opened again.
        QVERIFY(foldGridFromInside());
        QVERIFY(openGrid());
        QCOMPARE(nameOf(m_app.windowAt(shared)), QStringLiteral("grid"));

        // The person switches to another program and back.
        switchAwayAndBack();
        QCOMPARE(nameOf(m_app.windowAt(shared)), QStringLiteral("grid"));
        QVERIFY(adReads()->isVisible());

        // The cards under the ad reads' place take the click.
        QCOMPARE(nameOf(m_app.hoverAt(shared)), QStringLiteral("grid"));
        QVERIFY(foldGridFromInside());
    }

    void settingsOpenInFrontAndTakeTheClick() {
        QVERIFY(openGrid());
        QVERIFY(foldGridFromInside());
        QVERIFY(openSettings());
        const QPoint shared = sharedPoint(settings(), adReads());
        QVERIFY2(shared.x() >= 0, "settings stand beside the ad reads");
        QCOMPARE(nameOf(m_app.windowAt(shared)), QStringLiteral("settings"));

        QCOMPARE(nameOf(choose(QStringLiteral("Calum"))), QStringLiteral("settings"));
        QCOMPARE(m_app.model()->selectedSettingsPerson().rawValue(), QStringLiteral("Calum"));
        QCOMPARE(QSettings().value(AppModel::settingsPersonKey).toString(),
                 QStringLiteral("Calum"));
        QVERIFY(AppDriver::waitFor([&] { return !adReads()->isVisible() && settled(); }));

        // Brix again: the ad reads slide in under the settings still in use.
        QCOMPARE(nameOf(choose(QStringLiteral("Brix"))), QStringLiteral("settings"));
        QVERIFY(AppDriver::waitFor([&] { return adReads()->isVisible() && settled(); }));
        QCOMPARE(nameOf(m_app.windowAt(sharedPoint(settings(), adReads()))),
                 QStringLiteral("settings"));
        closeSettings();
    }

    void settingsOpenedOverTheGridComeToTheFront() {
        QVERIFY(openGrid());
        QVERIFY(openSettings());
        QCOMPARE(nameOf(m_app.windowAt(sharedPoint(settings(), grid()))),
                 QStringLiteral("settings"));
        QCOMPARE(nameOf(m_app.windowAt(sharedPoint(settings(), adReads()))),
                 QStringLiteral("settings"));
        screenshotOfTheScreen(QStringLiteral("stacking-settings-over-grid-and-adreads"));
        closeSettings();
        // The ad reads stay under the open grid.
        QCOMPARE(nameOf(m_app.windowAt(sharedPoint(grid(), adReads()))), QStringLiteral("grid"));
        QVERIFY(foldGridFromInside());
    }

    void switchingBackLeavesThePanelsAsTheyWere() {
        // Brix closed the ad reads: they stay closed.
        QVERIFY(adReads()->isVisible());
        QQuickItem* close = m_app.find(QStringLiteral("closeAdReadsButton"), adReads());
        QVERIFY(close);
        QCOMPARE(nameOf(m_app.clickAt(m_app.screenPoint(close))), QStringLiteral("ad reads"));
        QVERIFY(AppDriver::waitFor([&] { return !adReads()->isVisible() && settled(); }));
        switchAwayAndBack();
        QVERIFY(AppDriver::waitFor([&] { return settled(); }));
        QVERIFY(!adReads()->isVisible());

        // Opened again with "AD": they stay open, and closed with it: they stay closed.
        QVERIFY(clickInSidebar(QStringLiteral("adReadsButton")));
        QVERIFY(AppDriver::waitFor([&] { return adReads()->isVisible() && settled(); }));
        switchAwayAndBack();
        QVERIFY(AppDriver::waitFor([&] { return settled(); }));
        QVERIFY(adReads()->isVisible());
        QVERIFY(clickInSidebar(QStringLiteral("adReadsButton")));
        QVERIFY(AppDriver::waitFor([&] { return !adReads()->isVisible() && settled(); }));
        switchAwayAndBack();
        QVERIFY(AppDriver::waitFor([&] { return settled(); }));
        QVERIFY(!adReads()->isVisible());
    }

    // The sidebar dragged sideways by its header: the ad reads go with it, open or closed, and
    // never end up over it.
    void theAdReadsKeepTheirPlaceBesideADraggedSidebar() {
        QVERIFY(clickInSidebar(QStringLiteral("adReadsButton")));
        QVERIFY(AppDriver::waitFor([&] { return adReads()->isVisible() && settled(); }));
        const int offset = adReads()->x() - m_app.sidebar()->x();
        QVERIFY(!adReads()->geometry().intersects(m_app.sidebar()->geometry()));

        const auto dragSidebarBy = [&](int dx) {
            QQuickItem* strip = m_app.find(QStringLiteral("headerDragStrip"));
            QVERIFY(strip);
            const int before = m_app.sidebar()->x();
            const QPoint from = m_app.screenPoint(strip, QPointF(20, strip->height() / 2));
            QCOMPARE(nameOf(m_app.dragAt(from, from + QPoint(dx, 0))), QStringLiteral("sidebar"));
            QVERIFY(AppDriver::waitFor([&] { return m_app.sidebar()->x() == before + dx; }));
            QTest::qWait(300); // the drag's screen check settles
            QVERIFY(AppDriver::waitFor([&] { return settled(); }));
        };
        dragSidebarBy(-400);
        QCOMPARE(adReads()->x() - m_app.sidebar()->x(), offset);
        QVERIFY(!adReads()->geometry().intersects(m_app.sidebar()->geometry()));
        screenshotOfTheScreen(QStringLiteral("adreads-beside-dragged-sidebar"));

        // Closed while the sidebar goes back: they come back beside it.
        QVERIFY(clickInSidebar(QStringLiteral("adReadsButton")));
        QVERIFY(AppDriver::waitFor([&] { return !adReads()->isVisible() && settled(); }));
        dragSidebarBy(300);
        QVERIFY(clickInSidebar(QStringLiteral("adReadsButton")));
        QVERIFY(AppDriver::waitFor([&] { return adReads()->isVisible() && settled(); }));
        QCOMPARE(adReads()->x() - m_app.sidebar()->x(), offset);
        QVERIFY(!adReads()->geometry().intersects(m_app.sidebar()->geometry()));
    }
};

QTEST_MAIN(TestPanelStackingUser)
#include "tst_panelstackinguser.moc"
