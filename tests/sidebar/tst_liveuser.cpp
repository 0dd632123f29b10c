#include "appdriver.h"
#include "appmodel.h"

#include <QQuickItem>
#include <QTest>

// A crew member's copy on a backend with live updates: the footer says "Live", what another
// copy changes shows up, and a backend that goes away and comes back is noticed and rejoined.
// (That changes arrive through the feed and not the next poll is shown by the refresh loops'
// own tests, on a clock that never moves.)
class TestLiveUser : public QObject {
    Q_OBJECT

    AppDriver m_app;

    QStringList tooltipOfIndicator() {
        QQuickItem* indicator = m_app.find(QStringLiteral("liveIndicator"));
        if (!indicator)
            return {};
        // The pointer comes from elsewhere, as a person's would.
        m_app.moveMouse(m_app.sidebar(), QPointF(5, 5));
        m_app.hover(indicator);
        AppDriver::waitFor([&] { return !m_app.shownToolTips().isEmpty(); }, 3000);
        return m_app.shownToolTips();
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    void footerSaysLive() {
        QVERIFY(m_app.waitForText(QStringLiteral("Live")));
        QVERIFY(m_app.find(QStringLiteral("liveIndicator")));
        QCOMPARE(
            tooltipOfIndicator(),
            QStringList{QStringLiteral("Live: changes made in other copies show here at once.")});
        m_app.screenshot(QStringLiteral("live-indicator"));
    }

    void anotherCopysChangesShow() {
        // Another copy (or tool) retitles the stream.
        QCOMPARE(m_app.write("PATCH", "/rest/v1/plotboard-settings?key=eq.stream_title",
                             R"({"value":"Live from the studio"})"),
                 204);
        QVERIFY(m_app.waitForText(QStringLiteral("Live from the studio"), 5000));
    }

    void droppedBackendIsNoticedAndRejoined() {
        m_app.killBackend();
        QVERIFY(m_app.waitForText(QStringLiteral("Polling"), 10000));
        const QStringList tips = tooltipOfIndicator();
        QCOMPARE(tips.size(), 1);
        QVERIFY2(tips.first().contains(QStringLiteral("interrupted")), qPrintable(tips.first()));
        m_app.screenshot(QStringLiteral("live-indicator-polling"));
        QVERIFY(m_app.restartBackend());
        QVERIFY(m_app.waitForText(QStringLiteral("Live"), 20000));
    }
};

QTEST_MAIN(TestLiveUser)
#include "tst_liveuser.moc"
