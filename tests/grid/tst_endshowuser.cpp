#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "gridpanelhandler.h"
#include "sidebarpanelhandler.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

// The crew ending today's show from the grid's toolbar: its posts are archived under the name
// typed, with one stamp, and the board starts empty with the same rows, in every copy. Then
// finding it again in past shows, read-only, and bringing a post of it back.
class TestEndShowUser : public QObject {
    Q_OBJECT

    AppDriver m_app;

    QQuickWindow* grid() { return m_app.gridPanel(); }

    bool openGrid() {
        if (!m_app.model()->isExpanded() && !m_app.click(QStringLiteral("expandButton")))
            return false;
        return AppDriver::waitFor([&] {
            return grid() && grid()->isVisible() &&
                   !m_app.delegate()->grid()->isAnimatingExpansion() &&
                   !m_app.delegate()->sidebar()->isAnimating();
        });
    }

    // The toolbar's "End show…" clicked; the name field once the popover shows it.
    QQuickItem* openEndShow() {
        QQuickItem* button = m_app.find(QStringLiteral("endShowButton"), grid());
        if (!button || !button->isEnabled())
            return nullptr;
        m_app.click(button);
        QQuickItem* field = nullptr;
        AppDriver::waitFor([&] {
            field = m_app.find(QStringLiteral("showNameField"), grid());
            return field && field->hasActiveFocus();
        });
        return field;
    }

    bool idle() {
        return AppDriver::waitFor([&] { return !m_app.model()->isChangingRows(); }, 15000);
    }

    QStringList titles(const AppModel& model) {
        QStringList found;
        for (const PlotboardRow& row : model.rows())
            found << row.title;
        return found;
    }

    int livePosts() { return int(m_app.read("/rest/v1/sms?select=id&archived_at=is.null").size()); }

    QJsonObject marker(const QByteArray& show) {
        const QJsonArray rows = m_app.read(
            "/rest/v1/"
            "archive_row_metadata?select=metadata&row_label=eq.__show__&archive_group=eq." +
            show.toPercentEncoding());
        return rows.isEmpty() ? QJsonObject() : rows.first()["metadata"].toObject();
    }

    // A picture post in Unsorted, as another tool would add it.
    void addPost(const QByteArray& name) {
        const QByteArray content = R"({\"image-src\":\"http://127.0.0.1:9/)" + name + R"(.png\"})";
        QCOMPARE(m_app.write("POST", "/rest/v1/sms",
                             R"({"content":")" + content + R"(","type":"article","location":1})"),
                 201);
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    // "End show…", today's date as the name to start with, a name typed, Return: every post is
    // archived as that show and the same rows stay, empty, here and in another copy.
    void endTheShow() {
        QVERIFY(openGrid());
        const int count = m_app.model()->totalPostCount();
        QVERIFY(count > 0);
        QCOMPARE(livePosts(), count);
        const QStringList rowsBefore = titles(*m_app.model());
        const QStringList orderBefore = m_app.model()->rowOrder();

        QQuickItem* field = openEndShow();
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(),
                 QStringLiteral("Show of ") +
                     QLocale::c().toString(QDate::currentDate(), QStringLiteral("d MMM yyyy")));
        QVERIFY(m_app.findText(
            QStringLiteral("Its %1 posts are archived under this name. The rows stay, empty, for "
                           "the next show.")
                .arg(count),
            grid()));
        QVERIFY(m_app.replaceText(field, QStringLiteral("  Pilot ")));
        m_app.screenshot(QStringLiteral("end-show"), grid());
        m_app.pressKey(Qt::Key_Return);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->totalPostCount() == 0; }));
        QCOMPARE(m_app.model()->status(),
                 QStringLiteral("“Pilot” ended. The board is ready for the next show."));
        QCOMPARE(titles(*m_app.model()), rowsBefore);
        QVERIFY(!m_app.find(QStringLiteral("endShowButton"), grid())->isEnabled());
        m_app.screenshot(QStringLiteral("end-show-ended"), grid());

        // Stored: nothing live, the show's marker counts them all, one stamp for all of them.
        QCOMPARE(livePosts(), 0);
        const QJsonObject pilot = marker("Pilot");
        QCOMPARE(pilot["post_count"].toInt(), count);
        QCOMPARE(pilot["title"].toString(), QStringLiteral("Pilot"));
        const QByteArray stamp = pilot["ended_at"].toString().toUtf8();
        QCOMPARE(
            m_app.read("/rest/v1/sms?select=id&archived_at=eq." + stamp.toPercentEncoding()).size(),
            count);

        auto other = m_app.secondCopy();
        TestTask::await(other->loadPosts(true, false));
        QCOMPARE(other->totalPostCount(), 0);
        QCOMPARE(other->rowOrder(), orderBefore);
    }

    // A name the board refuses is said as it is typed and can't be confirmed; one another show
    // has is refused by the backend, and the board stays as it was.
    void refusedNames() {
        addPost("after-the-pilot");
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->totalPostCount() == 1; }));
        QQuickItem* field = openEndShow();
        QVERIFY(field);
        QVERIFY(m_app.replaceText(field, QStringLiteral("__internal")));
        QVERIFY(m_app.waitForText(QStringLiteral("A show name can’t start with two underscores."),
                                  5000, grid()));
        QVERIFY(!m_app.find(QStringLiteral("endShowConfirm"), grid())->isEnabled());
        QVERIFY(m_app.findText(
            QStringLiteral("Its one post is archived under this name. The rows stay, empty, for "
                           "the next show."),
            grid()));

        QVERIFY(m_app.replaceText(field, QStringLiteral("PILOT")));
        m_app.click(m_app.find(QStringLiteral("endShowConfirm"), grid()));
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->isError(); }));
        QCOMPARE(m_app.model()->status(),
                 QStringLiteral("Couldn’t end the show: A past show already has that name."));
        QCOMPARE(m_app.model()->totalPostCount(), 1);
        QCOMPARE(livePosts(), 1);
        QVERIFY(marker("PILOT").isEmpty());
    }

    // Another copy moving a post just after the show ended is told the post is gone; the post
    // stays with the show.
    void anotherCopyMovesAsTheShowEnds() {
        auto other = m_app.secondCopy();
        TestTask::await(other->loadPosts(true, false));
        QCOMPARE(other->totalPostCount(), 1);
        const QString post = QString::number(other->rows().last().posts.first().id);
        const QString row = other->rows().first().id;

        QQuickItem* field = openEndShow();
        QVERIFY(field);
        QVERIFY(m_app.replaceText(field, QStringLiteral("Episode 2")));
        m_app.pressKey(Qt::Key_Return);
        QVERIFY(idle());
        QVERIFY(!m_app.model()->isError());

        other->movePostToRow(post, row);
        QVERIFY(AppDriver::waitFor([&] { return !other->isMovingPost(); }, 15000));
        QVERIFY(other->isError());
        QCOMPARE(other->totalPostCount(), 0);
        QCOMPARE(marker("Episode 2")["post_count"].toInt(), 1);
        const QJsonArray stored =
            m_app.read("/rest/v1/sms?select=row_label,archived_at&id=eq." + post.toUtf8());
        QVERIFY(!stored.first()["archived_at"].isNull());
        QVERIFY(stored.first()["row_label"].isNull());
    }

    // "Past shows…" lists the shows, latest first; choosing one shows its board read-only (no
    // edit mode, no "+" cards, no End show); a click opens a post without giving it to anyone,
    // the menu brings one back to today's Unsorted (once), and "Back to Today’s Board" returns.
    void visitAPastShow() {
        const QJsonObject pilot = marker("Pilot");
        const int pilotPosts = pilot["post_count"].toInt();
        QVERIFY(pilotPosts > 1);
        const int todayPosts = m_app.model()->totalPostCount();

        m_app.click(m_app.find(QStringLiteral("pastShowsButton"), grid()));
        QQuickItem* first = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            first = m_app.find(QStringLiteral("pastShow0"), grid());
            return first && m_app.find(QStringLiteral("pastShow1"), grid()) &&
                   !m_app.find(QStringLiteral("pastShow2"), grid());
        }));
        // Name and detail as the person reads them, the latest show first.
        QCOMPARE(m_app.model()->pastShows().at(1).toMap()["name"].toString(),
                 QStringLiteral("Pilot"));
        const QString detail = m_app.model()->pastShows().at(1).toMap()["detail"].toString();
        QVERIFY2(detail.startsWith(QStringLiteral("Ended ")) &&
                     detail.endsWith(QStringLiteral(" · %1 posts").arg(pilotPosts)),
                 qPrintable(detail));
        QVERIFY(m_app.findText(detail, grid()));
        QVERIFY(m_app.findText(QStringLiteral("Episode 2"), grid()));
        QVERIFY(m_app.findText(QStringLiteral("Pilot"), grid()));
        QVERIFY(first->y() < m_app.find(QStringLiteral("pastShow1"), grid())->y());
        m_app.screenshot(QStringLiteral("past-shows"), grid());
        m_app.click(m_app.find(QStringLiteral("pastShow1"), grid()));

        // Every card shown is one of the show's posts.
        QSet<QString> pilotIDs;
        for (const QJsonValue& post :
             m_app.read("/rest/v1/sms?select=id&archived_at=eq." +
                        pilot["ended_at"].toString().toUtf8().toPercentEncoding()))
            pilotIDs.insert(QString::number(post["id"].toInteger()));
        QCOMPARE(pilotIDs.size(), pilotPosts);
        const auto shownIDs = [&] {
            QSet<QString> ids;
            for (QQuickItem* card : m_app.shown(QStringLiteral("gridPostCard"), grid()))
                ids.insert(card->property("postID").toString());
            return ids;
        };
        QVERIFY(AppDriver::waitFor([&] {
            const QSet<QString> ids = shownIDs();
            return m_app.model()->viewedShow() == u"Pilot" && !ids.isEmpty() &&
                   pilotIDs.contains(ids);
        }));
        int inGrid = 0;
        for (const PlotboardRow& row : m_app.model()->gridRows())
            inGrid += int(row.posts.size());
        QCOMPARE(inGrid, pilotPosts);
        QVERIFY(m_app.find(QStringLiteral("viewedShowText"), grid())
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("“Pilot”: Ended ")));
        QVERIFY(m_app.shown(QStringLiteral("addPostCard"), grid()).isEmpty());
        QVERIFY(!m_app.find(QStringLiteral("endShowButton"), grid()));
        QVERIFY(!m_app.find(QStringLiteral("editModeSwitch"), grid())->isEnabled());
        m_app.screenshot(QStringLiteral("past-show"), grid());

        // A click opens the post; nobody is given it, and the grid stays on the show.
        QQuickItem* card = m_app.shown(QStringLiteral("gridPostCard"), grid()).first();
        const QString id = card->property("postID").toString();
        const QString usersBefore = m_app.usersOf(id);
        m_app.click(card);
        QTest::qWait(300);
        QCOMPARE(m_app.usersOf(id), usersBefore);
        QVERIFY(m_app.model()->isExpanded());
        QCOMPARE(m_app.model()->viewedShow(), QStringLiteral("Pilot"));

        // Brought back: a new live post with its content at the end of Unsorted.
        const auto bringBack = [&] {
            m_app.click(card, std::nullopt, Qt::RightButton);
            QQuickItem* item = nullptr;
            AppDriver::waitFor([&] {
                item = m_app.find(QStringLiteral("bringPostBackItem"), grid());
                auto* menu = item ? item->property("menu").value<QObject*>() : nullptr;
                return menu && menu->property("opened").toBool();
            });
            if (item)
                m_app.click(item);
            return item != nullptr;
        };
        QVERIFY(bringBack());
        QVERIFY(m_app.waitForText(
            QStringLiteral("Brought back to today’s board, at the end of Unsorted."), 10000,
            grid()));
        m_app.screenshot(QStringLiteral("past-show-post-back"), grid());
        QCOMPARE(m_app.model()->totalPostCount(), todayPosts + 1);
        const QJsonArray original =
            m_app.read("/rest/v1/sms?select=content,archived_at&id=eq." + id.toUtf8());
        const QJsonArray copies = m_app.read(
            "/rest/v1/sms?select=id,row_label,archived_at&archived_at=is.null&content=eq." +
            original.first()["content"].toString().toUtf8().toPercentEncoding());
        QCOMPARE(copies.size(), 1);
        QVERIFY(copies.first()["row_label"].isNull());
        QVERIFY(!original.first()["archived_at"].isNull());
        QCOMPARE(m_app.model()->rows().last().posts.last().id, copies.first()["id"].toInteger());
        // The grid still shows the show as it was.
        QVERIFY(pilotIDs.contains(shownIDs()));

        // Once is enough: the same post again is already on today's board.
        QVERIFY(bringBack());
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->isError(); }));
        QVERIFY(m_app.model()->status().startsWith(
            QStringLiteral("That post is already on today’s board")));
        QCOMPARE(livePosts(), todayPosts + 1);

        // Today's board again: its rows (the post brought back is at the end of Unsorted, below),
        // with their "+" cards, and none of the show's posts.
        m_app.click(m_app.find(QStringLiteral("backToTodayButton"), grid()));
        QVERIFY(AppDriver::waitFor([&] {
            return m_app.model()->viewedShow().isEmpty() &&
                   !m_app.shown(QStringLiteral("addPostCard"), grid()).isEmpty() &&
                   !shownIDs().intersects(pilotIDs);
        }));
        QVERIFY(m_app.model()->gridRows().isSharedWith(m_app.model()->rows()));
        QVERIFY(!m_app.find(QStringLiteral("viewedShowBar"), grid()));
        QVERIFY(m_app.find(QStringLiteral("endShowButton"), grid()));

        // Another copy finds the same shows.
        auto other = m_app.secondCopy();
        other->loadPastShows();
        QVERIFY(AppDriver::waitFor(
            [&] { return !other->isLoadingPastShows() && other->pastShows().size() == 2; }));
        QCOMPARE(other->pastShows().first().toMap()["name"].toString(),
                 QStringLiteral("Episode 2"));
    }
};

QTEST_MAIN(TestEndShowUser)
#include "tst_endshowuser.moc"
