#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "gridlinemodel.h"
#include "gridpanelhandler.h"
#include "sidebarpanelhandler.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

// Finding a post in the expanded grid: Ctrl+F, typing narrows the grid to the cards found (bands
// without one fold away) and the sidebar to the same, Up / Down choose among the cards in
// reading order, Return opens the chosen post as a click on its card does, and Escape brings the
// whole board back. Edit mode ends while finding, so no card is dragged among rows shown in part.
class TestGridFindUser : public QObject {
    Q_OBJECT

    AppDriver m_app; // Brix

    QQuickWindow* grid() { return m_app.gridPanel(); }
    QQuickItem* inGrid(const QString& name) { return m_app.find(name, grid()); }

    bool settled() {
        return !m_app.delegate()->grid()->isAnimatingExpansion() &&
               !m_app.delegate()->sidebar()->isAnimating();
    }

    bool openGrid() {
        if (!m_app.model()->isExpanded() && !m_app.click(QStringLiteral("expandButton")))
            return false;
        return AppDriver::waitFor([&] {
            return grid() && grid()->isVisible() && m_app.model()->isExpanded() && settled();
        });
    }

    // Ctrl+F in the grid; the grid's find field once it takes typing.
    QQuickItem* openFind() {
        m_app.pressKey(Qt::Key_F, Qt::ControlModifier);
        QQuickItem* field = nullptr;
        AppDriver::waitFor([&] {
            field = inGrid(QStringLiteral("findField"));
            return field && field->hasActiveFocus();
        });
        return field;
    }

    // The cards the person sees, in reading order (line by line, left to right).
    QList<QQuickItem*> cards() {
        QList<QQuickItem*> shown = m_app.shown(QStringLiteral("gridPostCard"), grid());
        std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) {
            const QPointF pa = a->mapToScene(QPointF());
            const QPointF pb = b->mapToScene(QPointF());
            return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
        });
        return shown;
    }

    QStringList cardIDs() {
        QStringList ids;
        for (QQuickItem* card : cards())
            ids << card->property("postID").toString();
        return ids;
    }

    // The bands the grid lays out, top to bottom (more than fit in sight).
    QStringList bands() {
        QStringList ids;
        auto* lines = inGrid(QStringLiteral("gridList"))->property("model").value<GridLineModel*>();
        for (const GridBand& band : lines->bands())
            ids << band.sectionID;
        return ids;
    }

    // The demo board's articles: every post whose link is on an example site, in the grid's
    // order (the rows in order, Unsorted last).
    QStringList articles() {
        QStringList ids;
        for (const PlotboardRow& row : m_app.model()->rows())
            for (const PlotboardPost& post : row.posts)
                if (post.destinationURL.host().contains(QStringLiteral("example")))
                    ids << QString::number(post.id);
        return ids;
    }

    QString selected() {
        const auto id = m_app.model()->selectedPostID();
        return id ? QString::number(*id) : QString();
    }

    // Where the backend keeps each live post: its row and its place there.
    QStringList placements() {
        QStringList found;
        for (const QJsonValue& row : m_app.read(
                 "/rest/v1/sms?select=id,row_label,row_position,location&archived_at=is.null&"
                 "order=id"))
            found << QStringLiteral("%1:%2:%3:%4")
                         .arg(row["id"].toInteger())
                         .arg(row["row_label"].toString())
                         .arg(row["row_position"].toInteger())
                         .arg(row["location"].toDouble());
        return found;
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    // Typing narrows the grid to the articles, the row without one folds away, and the sidebar
    // shows the same filter; a word nothing holds leaves "No posts found"; Escape brings back
    // every band, in both windows.
    void typingNarrowsTheGridAndEscapeBringsItBack() {
        QVERIFY(openGrid());
        const QStringList allBands = bands();
        QCOMPARE(allBands, QStringList({QStringLiteral("A"), QStringLiteral("B"),
                                        QStringLiteral("C"), PlotboardRow::unsortedID}));
        const int cardsBefore = int(cards().size());
        QVERIFY(!inGrid(QStringLiteral("findField")));

        QQuickItem* field = openFind();
        QVERIFY(field);
        const QStringList found = articles();
        QCOMPARE(found.size(), 4);
        m_app.typeText(QStringLiteral("EXAMPLE"));
        QVERIFY2(AppDriver::waitFor([&] { return cardIDs() == found; }),
                 qPrintable(cardIDs().join(u' ') + QStringLiteral(" / ") + found.join(u' ')));
        QCOMPARE(bands(),
                 QStringList({QStringLiteral("A"), QStringLiteral("B"), PlotboardRow::unsortedID}));
        QVERIFY(m_app.findText(QStringLiteral("4 posts found"), grid()));
        // One filter: the sidebar's bar shows it, and its list the same posts.
        QQuickItem* sidebarField = m_app.find(QStringLiteral("findField"));
        QVERIFY(sidebarField);
        QCOMPARE(sidebarField->property("text").toString(), QStringLiteral("EXAMPLE"));
        for (QQuickItem* post : m_app.shown(QStringLiteral("sidebarPost")))
            QVERIFY(found.contains(post->property("postID").toString()));
        // Three rows, each a header, its posts found and an end zone.
        QCOMPARE(m_app.find(QStringLiteral("sidebarList"))->property("count").toInt(),
                 found.size() + 3 * 2);
        QVERIFY(m_app.screenshot(QStringLiteral("grid-find"), grid()));

        m_app.typeText(QStringLiteral(" zz"));
        QVERIFY(m_app.waitForText(QStringLiteral("No posts found"), 5000, grid()));
        QVERIFY(cards().isEmpty());
        QVERIFY(bands().isEmpty());

        m_app.pressKey(Qt::Key_Escape);
        QVERIFY(AppDriver::waitFor([&] { return !inGrid(QStringLiteral("findField")); }));
        QVERIFY(AppDriver::waitFor([&] { return bands() == allBands; }));
        QCOMPARE(int(cards().size()), cardsBefore);
        QCOMPARE(m_app.model()->postFilter(), QString());
        QVERIFY(!m_app.find(QStringLiteral("findField")));
    }

    // Down chooses the first card found, Up and Down move along in reading order (across bands)
    // and stop at the ends; Return opens the chosen post as a click on its card does: it is
    // assigned to the person on the backend and the grid folds away.
    void theKeysChooseAndOpenACardFound() {
        QVERIFY(openGrid());
        QVERIFY(openFind());
        const QStringList found = articles();
        m_app.typeText(QStringLiteral("example"));
        QVERIFY(AppDriver::waitFor([&] { return cardIDs() == found; }));

        QCOMPARE(selected(), QString());
        m_app.pressKey(Qt::Key_Down);
        QCOMPARE(selected(), found.first());
        m_app.pressKey(Qt::Key_Down);
        m_app.pressKey(Qt::Key_Down);
        QCOMPARE(selected(), found.at(2)); // from the first band into the next
        for (int i = 0; i < found.size(); ++i)
            m_app.pressKey(Qt::Key_Down);
        QCOMPARE(selected(), found.last());
        m_app.pressKey(Qt::Key_Up);
        m_app.pressKey(Qt::Key_Up);
        const QString chosenID = found.at(found.size() - 3);
        QCOMPARE(selected(), chosenID);
        // The card shows it is chosen, and only that one.
        QStringList marked;
        for (QQuickItem* card : cards()) {
            auto* selection = card->findChild<QQuickItem*>(QStringLiteral("gridCardSelection"));
            if (selection && selection->isVisible())
                marked << card->property("postID").toString();
        }
        QCOMPARE(marked, QStringList{chosenID});

        QVERIFY(!m_app.usersOf(chosenID).contains(QStringLiteral("brix")));
        m_app.pressKey(Qt::Key_Return);
        QVERIFY2(AppDriver::waitFor(
                     [&] { return m_app.usersOf(chosenID).contains(QStringLiteral("brix")); }),
                 qPrintable(m_app.usersOf(chosenID)));
        QVERIFY(AppDriver::waitFor([&] { return !m_app.model()->isExpanded() && settled(); }));
        QCOMPARE(selected(), chosenID);

        // Opened again, the grid still shows what was found, with its bar; Escape ends it.
        QVERIFY(openGrid());
        QVERIFY(AppDriver::waitFor([&] { return cardIDs() == found; }));
        QCOMPARE(inGrid(QStringLiteral("findField"))->property("text").toString(),
                 QStringLiteral("example"));
        QVERIFY(openFind());
        m_app.pressKey(Qt::Key_Escape);
        QVERIFY(AppDriver::waitFor([&] { return bands().size() == 4; }));
        QCOMPARE(m_app.model()->postFilter(), QString());
    }

    // Finding a post ends edit mode and keeps it off: the rows show only what was found, so a
    // card pulled onto another band moves nothing on the backend.
    void findingEndsEditMode() {
        QVERIFY(openGrid());
        QQuickItem* editSwitch = inGrid(QStringLiteral("editModeSwitch"));
        m_app.click(editSwitch);
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->isEditingGrid() && settled(); }));
        const QStringList before = placements();

        QVERIFY(openFind());
        m_app.typeText(QStringLiteral("example"));
        QVERIFY(AppDriver::waitFor([&] { return !m_app.model()->isEditingGrid() && settled(); }));
        QVERIFY(!editSwitch->property("checked").toBool());
        QVERIFY(!editSwitch->isEnabled());
        QVERIFY(AppDriver::waitFor([&] { return cardIDs() == articles(); }));

        // The first card pulled onto the last band's card.
        const QList<QQuickItem*> shown = cards();
        QQuickItem* first = shown.first();
        QQuickItem* last = shown.last();
        QVERIFY(first->property("sectionID").toString() != last->property("sectionID").toString());
        m_app.drag(grid(), first->mapToScene(QPointF(first->width() / 2, first->height() / 2)),
                   last->mapToScene(QPointF(last->width() / 4, last->height() / 2)), 16);
        QVERIFY(!AppDriver::waitFor([&] { return m_app.model()->isMovingPost(); }, 1000));
        QCOMPARE(placements(), before);

        m_app.pressKey(Qt::Key_Escape);
        QVERIFY(AppDriver::waitFor([&] { return editSwitch->isEnabled(); }));
        QVERIFY(!m_app.model()->isEditingGrid());
    }
};

QTEST_MAIN(TestGridFindUser)
#include "tst_gridfinduser.moc"
