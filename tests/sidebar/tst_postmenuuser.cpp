#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "drivenclock.h"
#include "gridpanelhandler.h"
#include "sidebarpanelhandler.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// A post's menu and Undo as the crew uses them: a right click takes a post off the board (or
// moves it to another row), the notice offers Undo for a while, Ctrl+Z takes the last change
// back, and Delete removes the selected post.
class TestPostMenuUser : public QObject {
    Q_OBJECT

    DrivenClock m_clock;
    AppDriver m_app{[this] {
        AppDriver::Options options;
        options.clock = &m_clock;
        return options;
    }()};

    QQuickItem* sidebarPost(const QString& postID) {
        for (QQuickItem* post : m_app.shown(QStringLiteral("sidebarPost")))
            if (post->property("postID").toString() == postID)
                return post;
        return nullptr;
    }

    // The row and place of a post on this copy's board; ("", -1) when it is not there.
    std::pair<QString, int> placeOf(const AppModel& model, const QString& postID) {
        for (const PlotboardRow& row : model.rows())
            for (int i = 0; i < row.posts.size(); ++i)
                if (QString::number(row.posts[i].id) == postID)
                    return {row.id, i};
        return {QString(), -1};
    }

    QJsonObject stored(const QString& postID) {
        const QJsonArray rows =
            m_app.read("/rest/v1/sms?select=row_label,archived_at&id=eq." + postID.toUtf8());
        return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
    }

    // The first post of the first row that is in sight in the sidebar, once the list shows one.
    QString firstShownPost() {
        QString found;
        AppDriver::waitFor([&] {
            for (const PlotboardRow& row : m_app.model()->rows())
                for (const PlotboardPost& post : row.posts)
                    if (found.isEmpty() && sidebarPost(QString::number(post.id)))
                        found = QString::number(post.id);
            return !found.isEmpty();
        });
        return found;
    }

    bool idle() {
        return AppDriver::waitFor([&] { return !m_app.model()->isMovingPost(); }, 15000);
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    // Right click, "Remove Post": the post leaves the board (archived, not deleted), the notice
    // offers Undo, and Undo puts it back where it was.
    void removeFromTheMenuAndUndo() {
        const QString id = firstShownPost();
        QVERIFY(!id.isEmpty());
        const auto place = placeOf(*m_app.model(), id);
        m_app.click(sidebarPost(id), std::nullopt, Qt::RightButton);
        QQuickItem* remove = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            remove = m_app.find(QStringLiteral("removePostItem"));
            return remove != nullptr;
        }));
        m_app.screenshot(QStringLiteral("post-menu"));
        m_app.click(remove);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return !sidebarPost(id); }));
        QCOMPARE(placeOf(*m_app.model(), id).second, -1);
        QVERIFY(!stored(id)["archived_at"].isNull());
        QVERIFY(m_app.waitForText(QStringLiteral("Post removed.")));
        m_app.screenshot(QStringLiteral("post-removed"));

        QVERIFY(m_app.click(QStringLiteral("undoNoticeButton")));
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return placeOf(*m_app.model(), id) == place; }));
        QVERIFY(stored(id)["archived_at"].isNull());
        QCOMPARE(m_app.model()->status(), QStringLiteral("Post put back."));
        QVERIFY(!m_app.find(QStringLiteral("undoNotice")));
    }

    // Delete takes the selected post off; the notice goes after 8 s, and Ctrl+Z still takes the
    // removal back; a second Ctrl+Z has nothing left to undo.
    void deleteKeyThenUndoByKeyboard() {
        const QString id = firstShownPost();
        const auto place = placeOf(*m_app.model(), id);
        // The right click selects the post; Escape closes its menu.
        m_app.click(sidebarPost(id), std::nullopt, Qt::RightButton);
        QVERIFY(AppDriver::waitFor([&] { return m_app.find(QStringLiteral("removePostItem")); }));
        m_app.pressKey(Qt::Key_Escape);
        QVERIFY(AppDriver::waitFor([&] { return !m_app.find(QStringLiteral("removePostItem")); }));
        QCOMPARE(m_app.model()->property("selectedPostID").toString(), id);
        m_app.pressKey(Qt::Key_Delete);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return placeOf(*m_app.model(), id).second == -1; }));
        QVERIFY(m_app.find(QStringLiteral("undoNotice")));
        m_clock.advance(AppModel::noticeMs);
        QVERIFY(AppDriver::waitFor([&] { return !m_app.find(QStringLiteral("undoNotice")); }));

        m_app.pressKey(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return placeOf(*m_app.model(), id) == place; }));
        QVERIFY(stored(id)["archived_at"].isNull());
        m_app.pressKey(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m_app.model()->status(), QStringLiteral("Nothing to undo."));

        // A later change takes the notice away: its Undo would no longer undo the removal.
        m_app.model()->removePost(id);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return m_app.find(QStringLiteral("undoNotice")); }));
        const PlotboardRow& second = m_app.model()->rows().at(1);
        m_app.model()->movePostToRow(QString::number(second.posts.first().id),
                                     m_app.model()->rows().at(2).id);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return !m_app.find(QStringLiteral("undoNotice")); }));
        m_app.pressKey(Qt::Key_Z, Qt::ControlModifier); // the move
        QVERIFY(idle());
        m_app.pressKey(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m_app.model()->status(), QStringLiteral("Nothing to undo."));
        QVERIFY(!stored(id)["archived_at"].isNull()); // the removal stays
        TestTask::await(m_app.model()->service()->restorePost(
            id.toLongLong(), stored(id)["archived_at"].toString()));
        QVERIFY(stored(id)["archived_at"].isNull());
        // The next test starts from a board showing it again: a card torn down by that late
        // reload would take an open menu with it.
        QVERIFY(AppDriver::waitFor([&] { return placeOf(*m_app.model(), id).second != -1; }));
    }

    // The same menu on a grid card; Undo from the grid's notice.
    void removeFromTheGrid() {
        if (!m_app.model()->isExpanded())
            QVERIFY(m_app.click(QStringLiteral("expandButton")));
        // Once the grid stands still: cards move while it opens.
        QVERIFY(AppDriver::waitFor([&] {
            return m_app.gridPanel() && m_app.gridPanel()->isVisible() &&
                   !m_app.delegate()->grid()->isAnimatingExpansion() &&
                   !m_app.delegate()->sidebar()->isAnimating() &&
                   !m_app.shown(QStringLiteral("gridPostCard"), m_app.gridPanel()).isEmpty();
        }));
        QQuickItem* card = m_app.shown(QStringLiteral("gridPostCard"), m_app.gridPanel()).first();
        const QString id = card->property("postID").toString();
        const auto place = placeOf(*m_app.model(), id);
        m_app.click(card, std::nullopt, Qt::RightButton);
        QQuickItem* remove = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            remove = m_app.find(QStringLiteral("removePostItem"), m_app.gridPanel());
            // Its menu fully open, so the click lands where the item stays.
            auto* menu = remove ? remove->property("menu").value<QObject*>() : nullptr;
            return menu && menu->property("opened").toBool();
        }));
        m_app.click(remove);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return placeOf(*m_app.model(), id).second == -1; }));
        QVERIFY(!stored(id)["archived_at"].isNull());
        QQuickItem* undo = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            undo = m_app.find(QStringLiteral("undoNoticeButton"), m_app.gridPanel());
            return undo != nullptr;
        }));
        m_app.screenshot(QStringLiteral("grid-post-removed"), m_app.gridPanel());
        m_app.click(undo);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return placeOf(*m_app.model(), id) == place; }));
        QVERIFY(stored(id)["archived_at"].isNull());
        QVERIFY(m_app.click(QStringLiteral("expandButton")));
        QVERIFY(AppDriver::waitFor([&] { return !m_app.model()->isExpanded(); }));
    }

    // "Move to" a row from the menu stores the move; Ctrl+Z puts the post back in front of the
    // post it was in front of. When another copy moved it meanwhile, Undo says so and leaves it.
    void moveFromTheMenuAndUndo() {
        const QString id = firstShownPost();
        const auto place = placeOf(*m_app.model(), id);
        const PlotboardRow target = m_app.model()->rows().at(1);
        QVERIFY(target.id != place.first);

        m_app.click(sidebarPost(id), std::nullopt, Qt::RightButton);
        QQuickItem* moveTo = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            moveTo = m_app.findText(QStringLiteral("Move to"));
            return moveTo != nullptr;
        }));
        m_app.click(moveTo);
        QQuickItem* row = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            row = m_app.find(QStringLiteral("moveToRow_") + target.id);
            return row != nullptr;
        }));
        m_app.screenshot(QStringLiteral("post-menu-move"));
        m_app.click(row);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return placeOf(*m_app.model(), id).first == target.id; }));
        QCOMPARE(stored(id)["row_label"].toString(), target.id);
        // At the end of the row, as a drop on its "+" card.
        QCOMPARE(placeOf(*m_app.model(), id).second, int(target.posts.size()));

        m_app.pressKey(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return placeOf(*m_app.model(), id) == place; }));
        QCOMPARE(stored(id)["row_label"].toString(), place.first);

        // Moved again, then moved on by another copy: Undo leaves it where the other put it.
        m_app.model()->movePostToRow(id, target.id);
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] { return placeOf(*m_app.model(), id).first == target.id; }));
        auto other = m_app.secondCopy();
        TestTask::await(other->loadPosts(true, false));
        const QString third = m_app.model()->rows().at(2).id;
        TestTask::await(other->service()->movePost(id.toLongLong(), third, std::nullopt));
        QVERIFY(
            AppDriver::waitFor([&] { return placeOf(*m_app.model(), id).first == third; }, 15000));
        m_app.pressKey(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m_app.model()->status(),
                 QStringLiteral("Can’t undo: that post has changed since."));
        QCOMPARE(stored(id)["row_label"].toString(), third);
    }
};

QTEST_MAIN(TestPostMenuUser)
#include "tst_postmenuuser.moc"
