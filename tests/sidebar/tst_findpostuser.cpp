#include "appdriver.h"
#include "appmodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

// Finding a post in the sidebar: Ctrl+F, typing narrows the board (rows without a match fold
// away), Up / Down choose among what is shown, Return opens the chosen post as a click does, and
// Escape brings the whole board back.
class TestFindPostUser : public QObject {
    Q_OBJECT

    AppDriver m_app; // Brix

    // The posts the list shows, top to bottom.
    QStringList shownPostIDs() {
        QList<QQuickItem*> posts = m_app.shown(QStringLiteral("sidebarPost"));
        std::sort(posts.begin(), posts.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList ids;
        for (QQuickItem* post : posts)
            ids.append(post->property("postID").toString());
        return ids;
    }

    QStringList shownSections() {
        QStringList ids;
        for (QQuickItem* header : m_app.shown(QStringLiteral("sectionHeader")))
            ids.append(header->property("sectionID").toString());
        return ids;
    }

    // The ids of the posts on the board whose card says `text`, in board order.
    QStringList postsSaying(const QString& text) {
        QStringList ids;
        for (const PlotboardRow& row : m_app.model()->rows())
            for (const PlotboardPost& post : row.posts)
                for (const std::optional<QString>& field :
                     {post.textContent, post.articleTitle, post.articleDescription})
                    if (field && field->contains(text, Qt::CaseInsensitive)) {
                        ids.append(QString::number(post.id));
                        break;
                    }
        return ids;
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    void typingNarrowsTheBoardAndEscapeBringsItBack() {
        const int sectionsBefore = m_app.model()->rows().size();
        QQuickItem* list = m_app.find(QStringLiteral("sidebarList"));
        QVERIFY(list);
        const int entriesBefore = list->property("count").toInt();
        QVERIFY(!m_app.find(QStringLiteral("findField")));
        m_app.pressKey(Qt::Key_F, Qt::ControlModifier);
        QQuickItem* field = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            field = m_app.find(QStringLiteral("findField"));
            return field && field->hasActiveFocus();
        }));

        // Posts that mention the night, in any case, in their title or teaser.
        const QStringList night = postsSaying(QStringLiteral("night"));
        QVERIFY(night.size() >= 2);
        m_app.typeText(QStringLiteral("NIGHT"));
        QVERIFY(AppDriver::waitFor([&] { return shownPostIDs() == night; }));
        QVERIFY(m_app.findText(QStringLiteral("%1 posts found").arg(night.size())));
        QVERIFY(shownSections().size() < sectionsBefore);
        QVERIFY(m_app.screenshot(QStringLiteral("sidebar-find")));

        // Another word narrows it to the one post holding both; one that nothing holds leaves
        // nothing.
        QStringList both;
        for (const QString& id : postsSaying(QStringLiteral("comet")))
            if (night.contains(id))
                both.append(id);
        QCOMPARE(both.size(), 1);
        m_app.typeText(QStringLiteral(" comet"));
        QVERIFY(AppDriver::waitFor([&] { return shownPostIDs() == both; }));
        QVERIFY(m_app.findText(QStringLiteral("1 post found")));
        m_app.typeText(QStringLiteral("zz"));
        QVERIFY(m_app.waitForText(QStringLiteral("No posts found")));
        QVERIFY(shownPostIDs().isEmpty());
        QVERIFY(shownSections().isEmpty());
        QCOMPARE(list->property("count").toInt(), 0);

        m_app.pressKey(Qt::Key_Escape);
        QVERIFY(AppDriver::waitFor([&] { return !m_app.find(QStringLiteral("findField")); }));
        QVERIFY(
            AppDriver::waitFor([&] { return list->property("count").toInt() == entriesBefore; }));
        QVERIFY(!shownPostIDs().isEmpty());
        QCOMPARE(m_app.model()->postFilter(), QString());
        QCOMPARE(m_app.model()->shownRows().size(), sectionsBefore);
    }

    // Down chooses the first post found, Up and Down move along; Return opens the chosen post:
    // it is assigned to the person on the backend, as a click would.
    void theKeysChooseAndOpenAPostFound() {
        const QStringList night = postsSaying(QStringLiteral("night"));
        m_app.pressKey(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(AppDriver::waitFor([&] {
            QQuickItem* field = m_app.find(QStringLiteral("findField"));
            return field && field->hasActiveFocus();
        }));
        m_app.typeText(QStringLiteral("night"));
        QVERIFY(AppDriver::waitFor([&] { return shownPostIDs() == night; }));

        const auto selected = [&] {
            const auto id = m_app.model()->selectedPostID();
            return id ? QString::number(*id) : QString();
        };
        m_app.pressKey(Qt::Key_Down);
        QCOMPARE(selected(), night.first());
        for (int i = 0; i < night.size(); ++i)
            m_app.pressKey(Qt::Key_Down); // stays on the last
        QCOMPARE(selected(), night.last());
        m_app.pressKey(Qt::Key_Up);
        const QString chosenID = night.at(night.size() - 2);
        QCOMPARE(selected(), chosenID);
        // The card shows it is chosen.
        QQuickItem* chosen = nullptr;
        for (QQuickItem* post : m_app.shown(QStringLiteral("sidebarPost")))
            if (post->property("postID").toString() == chosenID)
                chosen = post;
        QVERIFY(chosen);
        QVERIFY(chosen->property("isSelected").toBool());

        QVERIFY(!m_app.usersOf(chosenID).contains(QStringLiteral("brix")));
        m_app.pressKey(Qt::Key_Return);
        QVERIFY2(AppDriver::waitFor(
                     [&] { return m_app.usersOf(chosenID).contains(QStringLiteral("brix")); }),
                 qPrintable(m_app.usersOf(chosenID)));
        // The field stays, with what was found, for the next one.
        QCOMPARE(shownPostIDs(), night);
        m_app.click(m_app.find(QStringLiteral("closeFindButton")));
        QVERIFY(AppDriver::waitFor([&] { return !m_app.find(QStringLiteral("findField")); }));
        QCOMPARE(m_app.model()->postFilter(), QString());
    }
};

QTEST_MAIN(TestFindPostUser)
#include "tst_findpostuser.moc"
