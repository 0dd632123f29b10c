/*
 * Drives the running application's ad-read panel under a clock that the test sets, and compares
 * what is on screen with the tracker model and the window frames. The slots run in the order they
 * are declared and hand their state on: the current index, the done marks, the panel's place and
 * finally the date each carry over to the next. Several tests restart the application to see what
 * is kept. Done marks are read from the struck-through font of the queue's texts, so those checks
 * cover the display as well as the model.
 */
#include "adreadpanelhandler.h"
#include "adreadtrackermodel.h"
#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "drivenclock.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimeZone>

namespace {

const QTimeZone losAngeles("America/Los_Angeles");

// A show afternoon in Los Angeles.
QDateTime showDay(QTime time = QTime(14, 0)) {
    // Daylight saving time is already in force on this date, so 14:00 in Los Angeles is 21:00 UTC.
    return QDateTime(QDate(2026, 3, 10), time, losAngeles).toUTC();
}

} // namespace

// Brix works through the day's ad reads in their panel: RUZI first, NEXT and PREVIOUS through
// the queue, done reads struck through and kept over a restart, reset, folding the panel, and a
// new day at midnight in Los Angeles.
class TestAdReadsUser : public QObject {
    Q_OBJECT

    DrivenClock m_clock;
    // The clock member has to stay declared before this one: members are built in order, and the
    // driver is given its address. The time is set here so that the application already starts on
    // the show day.
    AppDriver m_app{[this] {
        m_clock.setNow(showDay());
        AppDriver::Options options;
        options.clock = &m_clock;
        return options;
    }()};

    // Asked for on each call instead of being stored, so that the tests get the present window and
    // model after restartApp().
    QQuickWindow* panel() { return m_app.adReadPanel(); }
    AdReadTrackerModel* tracker() { return m_app.delegate()->adReadTracker(); }

    // A missing item gives a text of its own, so a failed comparison tells "not there" from "there
    // but empty".
    QString text(const QString& objectName) {
        QQuickItem* item = m_app.find(objectName, panel());
        return item ? item->property("text").toString() : QStringLiteral("(not shown)");
    }

    // True once the panel is neither sliding nor folding. Frames are compared after this, as they
    // would still be changing before.
    bool settled() {
        return !m_app.delegate()->adReads()->isSliding() &&
               !m_app.delegate()->adReads()->isMinimizing();
    }

    // The queue entry of a company: its text item.
    QQuickItem* queueText(int index) {
        // Null when the entry is not shown. The item found carries the font and colour that the
        // tests look at, not just the name.
        QQuickItem* entry = m_app.find(QStringLiteral("adReadQueueEntry%1").arg(index), panel());
        if (!entry)
            return nullptr;
        for (QQuickItem* item : entry->findChildren<QQuickItem*>())
            if (item->objectName() == u"queueCompany")
                return item;
        return nullptr;
    }

    // The positions of the reads shown as done, in ascending order, so two results can be compared
    // directly. Entries that are not on screen are left out.
    QList<int> struckThrough() {
        QList<int> indexes;
        for (int i = 0; i < tracker()->count(); ++i) {
            QQuickItem* item = queueText(i);
            if (item && item->property("font").value<QFont>().strikeOut())
                indexes << i;
        }
        return indexes;
    }

    // Clicks a shown item of the ad-read panel.
    bool clickInPanel(const QString& objectName) {
        QQuickItem* item = m_app.find(objectName, panel());
        if (item)
            m_app.click(item);
        return item;
    }

    // A failed QVERIFY returns from this helper, not from the test that called it; the test is
    // marked as failed but runs on.
    void clickNext() { QVERIFY(clickInPanel(QStringLiteral("nextAdReadButton"))); }

private slots:
    void initTestCase() {
        QVERIFY2(m_app.start(), qPrintable(m_app.error()));
        QVERIFY(AppDriver::waitFor([&] { return tracker()->count() == 6; }));
        QVERIFY(AppDriver::waitFor([&] { return panel() && panel()->isVisible() && settled(); }));
    }

    void ruziComesFirstOnTheShowDay() {
        const QRectF visible = m_app.delegate()->panel()->screenDescription()->visibleFrame;
        const QRectF frame = m_app.delegate()->adReadPanel()->frame();
        // Same y and same height: the panel fills the usable screen from top to bottom, beside the
        // main panel without overlapping it.
        QCOMPARE(frame.y(), visible.y());
        QCOMPARE(frame.height(), visible.height());
        QVERIFY(!frame.intersects(m_app.delegate()->panel()->frame()));
        // The month in the key counts from zero and is not padded: 10 March 2026 gives
        // "2026-2-10".
        QCOMPARE(tracker()->dateKey(), QStringLiteral("2026-2-10"));
        QCOMPARE(text(QStringLiteral("currentAdReadCompany")), QStringLiteral("RUZI"));
        QCOMPARE(text(QStringLiteral("adReadPosition")), QStringLiteral("1/6"));
        // With nothing done there is nothing to reset, so the button is absent.
        QVERIFY(!m_app.find(QStringLiteral("adReadResetButton"), panel()));
        QVERIFY(m_app.screenshot(QStringLiteral("adreads-start"), panel()));
    }

    void nextWorksThroughTheQueueAndWrapsAround() {
        QStringList seen;
        for (int i = 0; i < 6; ++i) {
            // Noted before the click, so the list starts with the read that was current at the
            // beginning.
            seen << text(QStringLiteral("currentAdReadCompany"));
            clickNext();
            // NEXT moves on by one and wraps: after the sixth click i is 5, and (5 + 1) % 6 is 0.
            QTRY_COMPARE(tracker()->currentIndex(), (i + 1) % 6);
            // Each click also marks the read being left, so i + 1 entries are struck through.
            // Waiting for that keeps the next round from reading an old company.
            QTRY_COMPARE(struckThrough().size(), i + 1);
        }
        QCOMPARE(seen.first(), QStringLiteral("RUZI"));
        // Six different names in six steps: no read was skipped or shown twice.
        QCOMPARE(QSet<QString>(seen.cbegin(), seen.cend()).size(), 6);
        QCOMPARE(text(QStringLiteral("adReadPosition")), QStringLiteral("1/6"));
        QVERIFY(m_app.find(QStringLiteral("adReadResetButton"), panel()));
        QVERIFY(m_app.screenshot(QStringLiteral("adreads-all-done"), panel()));
    }

    void previousGoesBackAcrossTheStart() {
        // The test before ended on index 0 with all six done, so going back has to wrap to index
        // 5.
        QVERIFY(clickInPanel(QStringLiteral("previousAdReadButton")));
        QTRY_COMPARE(tracker()->currentIndex(), 5);
        QCOMPARE(text(QStringLiteral("adReadPosition")), QStringLiteral("6/6"));
        QVERIFY(clickInPanel(QStringLiteral("previousAdReadButton")));
        QTRY_COMPARE(tracker()->currentIndex(), 4);
        // PREVIOUS marks nothing.
        QCOMPARE(struckThrough().size(), 6);
    }

    void clickingADoneEntryOnlyUnmarksIt() {
        // Any entry but the current one, index 4, would do; all of them are done at this point.
        QQuickItem* entry = m_app.find(QStringLiteral("adReadQueueEntry2"), panel());
        QVERIFY(entry);
        m_app.click(entry);
        // The first click takes the mark away and leaves the current read alone, so 2 is gone from
        // the list while the index stays at 4.
        QTRY_COMPARE(struckThrough().size(), 5);
        QVERIFY(!struckThrough().contains(2));
        QCOMPARE(tracker()->currentIndex(), 4);
        // Not done now: a click makes it current.
        m_app.click(entry);
        QTRY_COMPARE(tracker()->currentIndex(), 2);
    }

    void doneReadsAreKeptOverARestart() {
        // Five marks at this point, without index 2, so the restart has to bring back a particular
        // set and not just "all" or "none".
        const QList<int> before = struckThrough();
        QVERIFY2(m_app.restartApp(), qPrintable(m_app.error()));
        QVERIFY(AppDriver::waitFor([&] { return panel() && panel()->isVisible() && settled(); }));
        QVERIFY(AppDriver::waitFor([&] { return struckThrough() == before; }));
        // The marks are kept but the position is not: index 2 was current before the restart, and
        // now it is the first read again.
        QCOMPARE(text(QStringLiteral("currentAdReadCompany")), QStringLiteral("RUZI"));
    }

    void resetClearsTheDay() {
        // Needs the marks left by the earlier tests, as the button is not shown without any.
        QVERIFY(clickInPanel(QStringLiteral("adReadResetButton")));
        QTRY_VERIFY(struckThrough().isEmpty());
        QVERIFY(!m_app.find(QStringLiteral("adReadResetButton"), panel()));
        QVERIFY2(m_app.restartApp(), qPrintable(m_app.error()));
        QVERIFY(AppDriver::waitFor([&] { return panel() && panel()->isVisible() && settled(); }));
        // Without this wait the next check would prove nothing: a queue that has not loaded yet
        // has no struck-through entries either.
        QVERIFY(AppDriver::waitFor([&] { return tracker()->count() == 6; }));
        QVERIFY(struckThrough().isEmpty());
    }

    void doubleClickingTheHeaderFoldsAndRestoresThePanel() {
        const QRectF expanded = m_app.delegate()->adReadPanel()->frame();
        QQuickItem* header = m_app.find(QStringLiteral("adReadHeaderDragArea"), panel());
        QVERIFY(header);
        m_app.doubleClick(header);
        QVERIFY(AppDriver::waitFor([&] { return tracker()->isMinimized() && settled(); }));
        const QRectF folded = m_app.delegate()->adReadPanel()->frame();
        // Folding shortens the panel to 88 and leaves its y as it was. The current read
        // disappears, while the position stays visible.
        QCOMPARE(folded.height(), 88.0);
        QCOMPARE(folded.y(), expanded.y());
        QVERIFY(!m_app.find(QStringLiteral("currentAdReadCompany"), panel()));
        QVERIFY(m_app.find(QStringLiteral("adReadPosition"), panel()));
        QVERIFY(m_app.screenshot(QStringLiteral("adreads-minimized"), panel()));

        m_app.doubleClick(m_app.find(QStringLiteral("adReadHeaderDragArea"), panel()));
        QVERIFY(AppDriver::waitFor([&] { return !tracker()->isMinimized() && settled(); }));
        // The whole frame is compared, so unfolding must restore the height without moving the
        // panel.
        QCOMPARE(m_app.delegate()->adReadPanel()->frame(), expanded);
        QVERIFY(m_app.find(QStringLiteral("currentAdReadCompany"), panel()));
    }

    void theHeaderDragsThePanelSidewaysOnly() {
        const QRectF before = m_app.delegate()->adReadPanel()->frame();
        QQuickItem* header = m_app.find(QStringLiteral("adReadHeaderDragArea"), panel());
        QVERIFY(header);
        const QPointF from = header->mapToScene(QPointF(header->width() / 2, header->height() / 2));
        // Pulled 120 to the left and 60 vertically; the vertical part has to be ignored.
        m_app.drag(panel(), from, from + QPointF(-120, 60));
        // The resting origin is optional and counts as set only after the drag, so it is compared
        // with a filled optional; an empty one is never equal to that.
        QVERIFY(AppDriver::waitFor([&] {
            return m_app.delegate()->adReads()->restingOrigin() ==
                   std::optional<QPointF>(QPointF(before.x() - 120, before.y()));
        }));
        QCOMPARE(m_app.delegate()->adReadPanel()->frame(), before.translated(-120, 0));
        // Past the screen's right edge it keeps 64 points on screen, still on the bottom.
        const QRectF visible = m_app.delegate()->adReadPanel()->screenDescription()->visibleFrame;
        const QPointF start =
            header->mapToScene(QPointF(header->width() / 2, header->height() / 2));
        // A pull as wide as the usable screen would carry the panel past the edge. With a right
        // edge at 1440, it has to stop at x = 1376.
        m_app.drag(panel(), start, start + QPointF(visible.width(), 0));
        QVERIFY(AppDriver::waitFor([&] {
            const QRectF frame = m_app.delegate()->adReadPanel()->frame();
            return frame.x() == visible.right() - 64 && frame.y() == before.y();
        }));
    }

    void theCloseAndAdButtonsSlideThePanelOutAndIn() {
        // The place where the drag test left the panel, near the right edge. Sliding out and in
        // again must return it there.
        const QPointF resting = m_app.delegate()->adReadPanel()->frame().topLeft();
        QQuickItem* close = m_app.find(QStringLiteral("closeAdReadsButton"), panel());
        QVERIFY(close);
        m_app.click(close);
        QVERIFY(AppDriver::waitFor([&] { return !panel()->isVisible(); }));
        // Looked up without naming the panel, which is hidden now. The same button opens and
        // closes: it shows the panel here, hides it next, and shows it again for the tests that
        // follow.
        QVERIFY(m_app.click(QStringLiteral("adReadsButton")));
        QVERIFY(AppDriver::waitFor([&] { return panel()->isVisible() && settled(); }));
        QCOMPARE(m_app.delegate()->adReadPanel()->frame().topLeft(), resting);
        QVERIFY(m_app.click(QStringLiteral("adReadsButton")));
        QVERIFY(AppDriver::waitFor([&] { return !panel()->isVisible(); }));
        QVERIFY(m_app.click(QStringLiteral("adReadsButton")));
        QVERIFY(AppDriver::waitFor([&] { return panel()->isVisible() && settled(); }));
    }

    void aNewDayBeginsAtMidnightInLosAngeles() {
        // Leaves one done mark, so that the new day has something to clear.
        clickNext();
        QTRY_COMPARE(struckThrough().size(), 1);
        // Half a minute before midnight in Los Angeles it is already 06:59:30 on the 11th in UTC,
        // so a key taken from the UTC date would be wrong here.
        m_clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 30), losAngeles).toUTC());
        // The key is expected to stay the same, which can't be polled for; the short wait gives a
        // wrong change time to happen.
        QTest::qWait(100);
        QCOMPARE(tracker()->dateKey(), QStringLiteral("2026-2-10"));
        // The view looks once a minute.
        m_clock.advance(60 * 1000);
        // The clock now stands at 00:00:30 on the 11th. The new key must come with a cleared
        // queue, back at its first read.
        QVERIFY(AppDriver::waitFor([&] { return tracker()->dateKey() == u"2026-2-11"; }));
        QCOMPARE(tracker()->currentIndex(), 0);
        QTRY_VERIFY(struckThrough().isEmpty());
        QCOMPARE(text(QStringLiteral("currentAdReadCompany")), QStringLiteral("RUZI"));
        QCOMPARE(text(QStringLiteral("adReadPosition")), QStringLiteral("1/6"));
    }

    void sponsorColoursKeepTheirTextReadable() {
        // A light sponsor colour beside the demo's dark ones.
        QCOMPARE(m_app.write("PATCH", "/rest/v1/ad_read_content?company=eq.RUZI",
                             R"({"color":"#FDE68A"})"),
                 204);
        // The colour was changed directly on the backend; after the restart the application loads
        // it with the other reads.
        QVERIFY2(m_app.restartApp(), qPrintable(m_app.error()));
        QVERIFY(AppDriver::waitFor([&] { return panel() && panel()->isVisible() && settled(); }));
        // An empty list has no first(), so that is ruled out before the colour is looked at.
        QVERIFY(AppDriver::waitFor([&] {
            return !tracker()->adReads().isEmpty() &&
                   tracker()->adReads().first().color == u"#FDE68A";
        }));
        QQuickItem* company = m_app.find(QStringLiteral("currentAdReadCompany"), panel());
        QTRY_COMPARE(company->property("color").value<QColor>(), QColor(Qt::black));
        for (int i = 0; i < tracker()->count(); ++i) {
            const AdRead& read = tracker()->adReads()[i];
            QQuickItem* entry = queueText(i);
            QVERIFY(entry);
            // One read has the light colour and needs black text; the others are expected in
            // white.
            const QColor expected =
                read.color == u"#FDE68A" ? QColor(Qt::black) : QColor(Qt::white);
            QCOMPARE(entry->property("color").value<QColor>(), expected);
        }
        QVERIFY(m_app.screenshot(QStringLiteral("adreads-colours"), panel()));
        // Two dark ones as the current card.
        for (const QString& sponsor :
             {QStringLiteral("Northwind Coffee"), QStringLiteral("Orbit Notes")}) {
            // The order depends on the day, so the entry is found by its company. No read is done
            // since the day changed, so a click makes it current instead of unmarking it.
            for (int i = 0; i < tracker()->count(); ++i)
                if (tracker()->adReads()[i].company == sponsor)
                    m_app.click(m_app.find(QStringLiteral("adReadQueueEntry%1").arg(i), panel()));
            QTRY_COMPARE(text(QStringLiteral("currentAdReadCompany")), sponsor);
            QCOMPARE(m_app.find(QStringLiteral("currentAdReadCompany"), panel())
                         ->property("color")
                         .value<QColor>(),
                     QColor(Qt::white));
            QVERIFY(m_app.screenshot(QStringLiteral("adreads-colour-") +
                                         sponsor.section(u' ', 0, 0).toLower(),
                                     panel()));
        }
    }
};

QTEST_MAIN(TestAdReadsUser)
#include "tst_adreadsuser.moc"
