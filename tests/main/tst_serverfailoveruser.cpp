#include "appdriver.h"
#include "appmodel.h"
#include "clock.h"
#include "postgrescluster.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Mid-show with two servers on one PostgreSQL database and a copy of the app on each: copy 1 on
// server A, copy 2 on server B. What one copy moves shows in the other at once; A killed, copy 1
// says "Polling" while copy 2 carries on, and once A is back copy 1 is live again with what it
// missed; the database restarted, both carry on. No move a copy reported as made is lost.
class TestServerFailoverUser : public QObject {
    Q_OBJECT

    // The refresh loops wait on these clocks, which the test never moves: a board changes only
    // when the copy's own edit or the live feed (a change heard, a rejoin) reloads it.
    ManualClock m_firstClock;
    ManualClock m_secondClock;
    AppDriver m_first{options(&m_firstClock, nullptr)};
    AppDriver m_second{options(&m_secondClock, &m_first.backend())};
    // Every move a copy reported as made: the post and the row it was last moved to.
    QMap<QString, QString> m_acknowledged;

    static AppDriver::Options options(Clock* clock, const ServerProcess* sharing) {
        AppDriver::Options options;
        options.clock = clock;
        options.person = QStringLiteral("Other");
        if (sharing) {
            options.sharesDatabaseWith = sharing;
            options.serverArguments.clear(); // the first server seeded the board
        }
        return options;
    }

    static QString rowOf(const AppModel& model, const QString& postID) {
        for (const PlotboardRow& row : model.rows())
            for (const PlotboardPost& post : row.posts)
                if (QString::number(post.id) == postID)
                    return row.id;
        return {};
    }

    static QQuickItem* sidebarPost(const AppDriver& app, const QString& postID) {
        for (QQuickItem* post : app.shown(QStringLiteral("sidebarPost")))
            if (post->property("postID").toString() == postID)
                return post;
        return nullptr;
    }

    static QString titleOf(const AppModel& model, const QString& rowID) {
        for (const PlotboardRow& row : model.rows())
            if (row.id == rowID)
                return row.title;
        return {};
    }

    // The row's button in the footer's picker clicked: the list jumps to the row.
    static bool jumpTo(AppDriver& app, const QString& rowID) {
        const QString title = titleOf(*app.model(), rowID);
        for (QQuickItem* button : app.shown(QStringLiteral("rowPickerButton")))
            if (button->property("title").toString() == title) {
                app.click(button);
                return AppDriver::waitFor(
                    [&] { return app.model()->property("selectedSectionID").toString() == rowID; });
            }
        return false;
    }

    // The first post of a row, as the person finds it: jumped to with the row picker.
    static QString firstPostOf(AppDriver& app, const QString& rowID) {
        if (!jumpTo(app, rowID))
            return {};
        QString found;
        AppDriver::waitFor([&] {
            for (const PlotboardRow& row : app.model()->rows())
                if (row.id == rowID && !row.posts.isEmpty() &&
                    sidebarPost(app, QString::number(row.posts.first().id)))
                    found = QString::number(row.posts.first().id);
            return !found.isEmpty();
        });
        return found;
    }

    // Whether the person finds the post's card under the row: jumped to the row, then scrolled
    // down through it.
    static bool cardShownInRow(AppDriver& app, const QString& postID, const QString& rowID) {
        if (!jumpTo(app, rowID))
            return false;
        QQuickItem* list = app.find(QStringLiteral("sidebarList"));
        for (int notch = 0; list && notch < 30; ++notch) {
            if (const QQuickItem* card = sidebarPost(app, postID))
                return card->property("sectionID").toString() == rowID;
            app.scrollWheel(list, 1);
        }
        return false;
    }

    static QString footer(const AppDriver& app) {
        const QQuickItem* text = app.find(QStringLiteral("liveIndicatorText"));
        return text ? text->property("text").toString() : QString();
    }

    static QString headerSubtitle(const AppDriver& app) {
        const QQuickItem* text = app.find(QStringLiteral("headerSubtitle"));
        return text ? text->property("text").toString() : QString();
    }

    // Right click on the post's card, "Move to": the menu's item for the row, once shown.
    static QQuickItem* openMoveMenu(AppDriver& app, const QString& postID, const QString& rowID) {
        QQuickItem* card = sidebarPost(app, postID);
        if (!card)
            return nullptr;
        app.click(card, std::nullopt, Qt::RightButton);
        QQuickItem* moveTo = nullptr;
        if (!AppDriver::waitFor([&] {
                moveTo = app.findText(QStringLiteral("Move to"));
                return moveTo != nullptr;
            }))
            return nullptr;
        app.click(moveTo);
        QQuickItem* row = nullptr;
        AppDriver::waitFor([&] {
            row = app.find(QStringLiteral("moveToRow_") + rowID);
            return row != nullptr;
        });
        return row;
    }

    // The row chosen in the open menu; whether the copy reported the move as made once it
    // finished.
    static bool chooseRow(AppDriver& app, QQuickItem* row) {
        app.click(row);
        if (!AppDriver::waitFor([&] { return !app.model()->isMovingPost(); }, 20000))
            return false;
        return !app.model()->isError() && app.model()->status() == u"Post moved.";
    }

    // The post moved to the row through its menu, as the person does.
    static bool moveThroughMenu(AppDriver& app, const QString& postID, const QString& rowID) {
        QQuickItem* row = openMoveMenu(app, postID, rowID);
        return row && chooseRow(app, row);
    }

    QString storedRow(AppDriver& app, const QString& postID) {
        const QJsonArray rows = app.read("/rest/v1/sms?select=row_label&id=eq." + postID.toUtf8());
        return rows.isEmpty()
                   ? QStringLiteral("(missing)")
                   : rows.first().toObject().value(QStringLiteral("row_label")).toString();
    }

    // Every move a copy reported as made is in the database, read through `app`'s server.
    void verifyAcknowledgedStored(AppDriver& app) {
        for (auto move = m_acknowledged.cbegin(); move != m_acknowledged.cend(); ++move)
            QVERIFY2(storedRow(app, move.key()) == move.value(), qPrintable(move.key()));
    }

    void screenshotBoth(const QString& name) {
        m_first.screenshot(name + QStringLiteral("-copy1"));
        m_second.screenshot(name + QStringLiteral("-copy2"));
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_first.start(), qPrintable(m_first.error()));
        QVERIFY2(m_second.start(), qPrintable(m_second.error()));
        QVERIFY(m_first.backend().url() != m_second.backend().url());
        QTRY_COMPARE_WITH_TIMEOUT(footer(m_first), QStringLiteral("Live"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(footer(m_second), QStringLiteral("Live"), 15000);
        screenshotBoth(QStringLiteral("failover-0-start"));
    }

    // Copy 2 moves a post through its window; copy 1, on the other server, shows it at once.
    void moveShowsLiveThroughTheOtherServer() {
        const QString post = firstPostOf(m_second, QStringLiteral("B"));
        QVERIFY(!post.isEmpty());
        QVERIFY(moveThroughMenu(m_second, post, QStringLiteral("A")));
        m_acknowledged.insert(post, QStringLiteral("A"));
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(*m_first.model(), post), QStringLiteral("A"), 10000);
        QVERIFY(cardShownInRow(m_first, post, QStringLiteral("A")));
        screenshotBoth(QStringLiteral("failover-1-live"));
    }

    // Server A is killed: copy 1 says "Polling", and a move there is refused, said and put back,
    // never reported as made. Copy 2 carries on through B. A comes back on its address: copy 1 is
    // live again and shows what copy 2 moved meanwhile.
    void killedServerIsRejoinedWhenItReturns() {
        const QUrl address = m_first.backend().url();
        m_first.killBackend();
        QTRY_COMPARE_WITH_TIMEOUT(footer(m_first), QStringLiteral("Polling"), 10000);
        QCOMPARE(footer(m_second), QStringLiteral("Live"));

        const QString refused = firstPostOf(m_first, QStringLiteral("B"));
        QVERIFY(!refused.isEmpty());
        QVERIFY(!moveThroughMenu(m_first, refused, QStringLiteral("A")));
        QVERIFY2(headerSubtitle(m_first).startsWith(QStringLiteral("Couldn’t move post: ")),
                 qPrintable(headerSubtitle(m_first)));
        QCOMPARE(rowOf(*m_first.model(), refused), QStringLiteral("B"));
        QCOMPARE(storedRow(m_second, refused), QStringLiteral("B"));
        screenshotBoth(QStringLiteral("failover-2-server-killed"));

        const QString post = firstPostOf(m_second, QStringLiteral("B"));
        QVERIFY(!post.isEmpty());
        QVERIFY(moveThroughMenu(m_second, post, QStringLiteral("A")));
        m_acknowledged.insert(post, QStringLiteral("A"));
        QCOMPARE(storedRow(m_second, post), QStringLiteral("A"));
        QCOMPARE(footer(m_first), QStringLiteral("Polling"));

        QVERIFY2(m_first.restartBackend(), qPrintable(m_first.backend().error()));
        QCOMPARE(m_first.backend().url(), address);
        // The feed tries again after growing pauses (up to 30 s once A was away a while).
        QTRY_COMPARE_WITH_TIMEOUT(footer(m_first), QStringLiteral("Live"), 45000);
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(*m_first.model(), post), QStringLiteral("A"), 10000);
        QVERIFY(cardShownInRow(m_first, post, QStringLiteral("A")));
        screenshotBoth(QStringLiteral("failover-3-server-back"));
        verifyAcknowledgedStored(m_first);
    }

    // The database restarted under both servers: each copy's next move is made (not refused),
    // stored, and shown in the other copy, and both stay live.
    void databaseRestartIsSurvived() {
        // The person has the menu open as the database restarts, and chooses the row as soon as
        // it is back.
        const QString first = firstPostOf(m_first, QStringLiteral("A"));
        QVERIFY(!first.isEmpty());
        QQuickItem* row = openMoveMenu(m_first, first, QStringLiteral("C"));
        QVERIFY(row);
        QString error;
        QVERIFY2(PostgresCluster::shared()->restart(&error), qPrintable(error));
        QVERIFY2(chooseRow(m_first, row), qPrintable(m_first.model()->status()));
        m_acknowledged.insert(first, QStringLiteral("C"));
        QCOMPARE(storedRow(m_first, first), QStringLiteral("C"));
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(*m_second.model(), first), QStringLiteral("C"), 15000);
        QVERIFY(cardShownInRow(m_second, first, QStringLiteral("C")));

        const QString second = firstPostOf(m_second, QStringLiteral("A"));
        QVERIFY(!second.isEmpty());
        QVERIFY2(moveThroughMenu(m_second, second, QStringLiteral("C")),
                 qPrintable(m_second.model()->status()));
        m_acknowledged.insert(second, QStringLiteral("C"));
        QTRY_COMPARE_WITH_TIMEOUT(rowOf(*m_first.model(), second), QStringLiteral("C"), 15000);
        QVERIFY(cardShownInRow(m_first, second, QStringLiteral("C")));
        screenshotBoth(QStringLiteral("failover-4-database-restarted"));

        QCOMPARE(footer(m_first), QStringLiteral("Live"));
        QCOMPARE(footer(m_second), QStringLiteral("Live"));
        verifyAcknowledgedStored(m_first);
        verifyAcknowledgedStored(m_second);
    }
};

QTEST_MAIN(TestServerFailoverUser)
#include "tst_serverfailoveruser.moc"
