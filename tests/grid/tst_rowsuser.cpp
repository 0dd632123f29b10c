#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "gridpanelhandler.h"
#include "sidebarpanelhandler.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The crew making its own rows in the grid's edit mode: a new row named, a row retitled and
// described, moved, and removed with its posts kept in Unsorted; each change stored at once,
// seen by the other copies, and (but a removal) taken back by Ctrl+Z.
class TestRowsUser : public QObject {
    Q_OBJECT

    AppDriver m_app;

    QQuickWindow* grid() { return m_app.gridPanel(); }

    bool settled() {
        return !m_app.delegate()->grid()->isAnimatingExpansion() &&
               !m_app.delegate()->sidebar()->isAnimating();
    }

    bool openEditMode() {
        if (!m_app.model()->isExpanded() && !m_app.click(QStringLiteral("expandButton")))
            return false;
        if (!AppDriver::waitFor([&] { return grid() && grid()->isVisible() && settled(); }))
            return false;
        if (!m_app.model()->isEditingGrid())
            m_app.click(m_app.find(QStringLiteral("editModeSwitch"), grid()));
        return AppDriver::waitFor([&] { return m_app.model()->isEditingGrid() && settled(); });
    }

    // A control under a row's texts in its band (the first line), turning the wheel until the
    // person sees all of it; the test stops when it is not there.
    QQuickItem* control(const QString& sectionID, const char* name) {
        // The toolbar lies over the top of the list.
        QQuickItem* toolbar = m_app.find(QStringLiteral("gridToolbar"), grid());
        const double top = toolbar->mapToScene(QPointF(0, toolbar->height())).y();
        const auto shownControl = [&]() -> QQuickItem* {
            for (QQuickItem* band : m_app.shown(QStringLiteral("gridBand"), grid())) {
                if (band->property("sectionID").toString() != sectionID ||
                    band->property("lineIndex").toInt() != 0)
                    continue;
                auto* found = band->findChild<QQuickItem*>(QLatin1String(name));
                if (found && m_app.isShown(found) &&
                    m_app.visibleRect(found).height() >= found->height() - 1 &&
                    found->mapToScene(QPointF()).y() >= top)
                    return found;
            }
            return nullptr;
        };
        // Where a band is in the grid: its row's place; the new row's band just before Unsorted.
        const auto place = [&](const QString& id) {
            const int index = m_app.model()->rowModel()->indexOf(id);
            return index >= 0 ? index : m_app.model()->rowModel()->rowCount() - 1.5;
        };
        QQuickItem* list = m_app.find(QStringLiteral("gridList"), grid());
        for (int notch = 0; notch < 200 && !shownControl(); ++notch) {
            // Up while a later band, or a later line of this one, is in sight.
            bool up = false;
            for (QQuickItem* shown : m_app.shown(QStringLiteral("gridBand"), grid())) {
                const double at = place(shown->property("sectionID").toString());
                up = up || at > place(sectionID) ||
                     (at == place(sectionID) && shown->property("lineIndex").toInt() > 0);
            }
            m_app.scrollWheel(list, up ? -1 : 1);
        }
        QQuickItem* found = shownControl();
        if (!found) {
            m_app.screenshot(QStringLiteral("rows-control-missing"), grid());
            qFatal("no %s in sight on the band of %s", name, qPrintable(sectionID));
        }
        return found;
    }

    std::optional<PlotboardRow> rowTitled(const AppModel& model, const QString& title) {
        for (const PlotboardRow& row : model.rows())
            if (row.title == title)
                return row;
        return std::nullopt;
    }

    QStringList titles(const AppModel& model) {
        QStringList found;
        for (const PlotboardRow& row : model.rows())
            found << row.title;
        return found;
    }

    // The current metadata of a row on the backend.
    QJsonObject stored(const QString& label) {
        const QJsonArray rows = m_app.read(
            "/rest/v1/"
            "archive_row_metadata?select=metadata&archive_group=eq.__current__&row_label=eq." +
            label.toUtf8());
        return rows.isEmpty() ? QJsonObject() : rows.first()["metadata"].toObject();
    }

    bool idle() {
        return AppDriver::waitFor([&] { return !m_app.model()->isChangingRows(); }, 15000);
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    // "Add Row…" on the new row's band: the title typed, Return, and the row is on the board,
    // empty, before Unsorted; a title already used is refused as it is typed.
    void addARow() {
        QVERIFY(openEditMode());
        const int before = int(m_app.model()->rows().size());
        const QString firstTitle = m_app.model()->rows().first().title;
        const QString newBand = PlotboardSnapshot{m_app.model()->rows()}.nextEmptyRowID();

        m_app.click(control(newBand, "addRowButton"));
        QQuickItem* field = m_app.find(QStringLiteral("rowTitleField"), grid());
        QVERIFY(field);
        QVERIFY(m_app.replaceText(field, firstTitle.toUpper()));
        QVERIFY(
            m_app.waitForText(QStringLiteral("Another row already has that title."), 5000, grid()));
        QVERIFY(!m_app.find(QStringLiteral("rowEditorSave"), grid())->isEnabled());

        QVERIFY(m_app.replaceText(field, QStringLiteral("Guests")));
        m_app.pressKey(Qt::Key_Return);
        QVERIFY(idle());
        QVERIFY(
            AppDriver::waitFor([&] { return rowTitled(*m_app.model(), "Guests").has_value(); }));
        const PlotboardRow guests = *rowTitled(*m_app.model(), "Guests");
        QCOMPARE(guests.id, QStringLiteral("guests"));
        QVERIFY(guests.posts.isEmpty());
        QCOMPARE(m_app.model()->rows().size(), before + 1);
        QCOMPARE(m_app.model()->rows().at(before - 1).id, guests.id); // just before Unsorted
        QCOMPARE(m_app.model()->selectedSectionID(), std::optional<QString>(guests.id));
        QCOMPARE(stored(guests.id)["title"].toString(), QStringLiteral("Guests"));
        QCOMPARE(stored(guests.id)["order"].toInt(), before - 1);
        // Shown as a band with its title, though it has no posts.
        QVERIFY(control(guests.id, "editRowButton"));
        QVERIFY(m_app.findText(QStringLiteral("Guests"), grid()));
        m_app.screenshot(QStringLiteral("rows-added"), grid());
    }

    // The pencil opens the row's title and description; Save stores both.
    void retitleAndDescribe() {
        QVERIFY(openEditMode());
        const PlotboardRow first = m_app.model()->rows().first();
        m_app.click(control(first.id, "editRowButton"));
        QQuickItem* title = m_app.find(QStringLiteral("rowTitleField"), grid());
        QQuickItem* description = m_app.find(QStringLiteral("rowDescriptionField"), grid());
        QVERIFY(title && description);
        QCOMPARE(title->property("text").toString(), first.title);
        QVERIFY(m_app.replaceText(title, QStringLiteral("  Cold Open  ")));
        QVERIFY(m_app.replaceText(description, QStringLiteral("What we start with.")));
        m_app.screenshot(QStringLiteral("rows-editor"), grid());
        m_app.click(m_app.find(QStringLiteral("rowEditorSave"), grid()));
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.model()->rows().first().title == QStringLiteral("Cold Open"); }));
        QCOMPARE(m_app.model()->rows().first().description, QStringLiteral("What we start with."));
        QCOMPARE(stored(first.id)["title"].toString(), QStringLiteral("Cold Open"));
        QCOMPARE(stored(first.id)["description"].toString(), QStringLiteral("What we start with."));
        QCOMPARE(m_app.model()->rows().first().id, first.id); // the label stays
    }

    // Up and down swap neighbours, stored as the rows' order; the first row cannot go up.
    void moveRows() {
        QVERIFY(openEditMode());
        const QStringList before = m_app.model()->rowOrder();
        QVERIFY(before.size() >= 3);
        QVERIFY(!control(before[0], "moveRowUpButton")->isEnabled());
        m_app.click(control(before[1], "moveRowUpButton"));
        QVERIFY(idle());
        QStringList expected = before;
        expected.swapItemsAt(0, 1);
        QCOMPARE(m_app.model()->rowOrder(), expected);
        QCOMPARE(stored(before[1])["order"].toInt(), 0);
        QCOMPARE(stored(before[0])["order"].toInt(), 1);
        // A fresh copy reads the same order.
        auto other = m_app.secondCopy();
        TestTask::await(other->loadPosts(true, false));
        QCOMPARE(other->rowOrder(), expected);

        m_app.click(control(before[1], "moveRowDownButton"));
        QVERIFY(idle());
        QCOMPARE(m_app.model()->rowOrder(), before);
    }

    // Ctrl+Z takes back the last row change: a new title, a move, a row added.
    void undoRowChanges() {
        QVERIFY(openEditMode());
        const PlotboardRow first = m_app.model()->rows().first();
        m_app.click(control(first.id, "editRowButton"));
        QQuickItem* title = m_app.find(QStringLiteral("rowTitleField"), grid());
        QVERIFY(title);
        QVERIFY(m_app.replaceText(title, QStringLiteral("Passing Title")));
        m_app.pressKey(Qt::Key_Return);
        QVERIFY(idle());
        QCOMPARE(stored(first.id)["title"].toString(), QStringLiteral("Passing Title"));
        m_app.pressKey(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(idle());
        QCOMPARE(stored(first.id)["title"].toString(), first.title);
        QCOMPARE(m_app.model()->rows().first().title, first.title);

        const QStringList order = m_app.model()->rowOrder();
        m_app.click(control(order[0], "moveRowDownButton"));
        QVERIFY(idle());
        QVERIFY(m_app.model()->rowOrder() != order);
        m_app.pressKey(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(idle());
        QCOMPARE(m_app.model()->rowOrder(), order);

        m_app.model()->addRow(QStringLiteral("Short-lived"));
        QVERIFY(idle());
        QVERIFY(rowTitled(*m_app.model(), "Short-lived"));
        m_app.pressKey(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(idle());
        QVERIFY(!rowTitled(*m_app.model(), "Short-lived"));
        QCOMPARE(m_app.model()->rowOrder(), order);
    }

    // Removing asks first, then moves the row's posts to the end of Unsorted in their order; Undo
    // puts it back.
    void removeARow() {
        QVERIFY(openEditMode());
        const PlotboardRow row = m_app.model()->rows().first();
        QVERIFY(row.posts.size() >= 2);
        const qsizetype unsortedBefore = m_app.model()->rows().last().posts.size();
        m_app.click(control(row.id, "removeRowButton"));
        QVERIFY(m_app.waitForText(
            QStringLiteral("Its %1 posts move to Unsorted, in their order.").arg(row.posts.size()),
            5000, grid()));
        m_app.screenshot(QStringLiteral("rows-remove"), grid());
        m_app.click(m_app.find(QStringLiteral("removeRowConfirm"), grid()));
        QVERIFY(idle());
        QVERIFY(AppDriver::waitFor([&] {
            return m_app.model()->rowModel()->indexOf(row.id) < 0 &&
                   m_app.model()->rows().last().posts.size() == unsortedBefore + row.posts.size();
        }));
        QStringList moved;
        const QList<PlotboardPost>& unsorted = m_app.model()->rows().last().posts;
        for (qsizetype i = unsortedBefore; i < unsorted.size(); ++i)
            moved << QString::number(unsorted[i].id);
        QStringList expected;
        for (const PlotboardPost& post : row.posts)
            expected << QString::number(post.id);
        QCOMPARE(moved, expected);
        QCOMPARE(
            m_app.read("/rest/v1/sms?select=id&archived_at=is.null&row_label=eq." + row.id.toUtf8())
                .size(),
            0);
        QVERIFY(stored(row.id).isEmpty());
        QCOMPARE(m_app.model()->status(),
                 QStringLiteral("Row removed. Its posts are in Unsorted."));

        // Another copy moves the row's last post meanwhile; Undo puts the row back at its place
        // with its other posts, in their order, and leaves that one where it went.
        const QStringList orderBefore = m_app.model()->rowOrder();
        auto other = m_app.secondCopy();
        TestTask::await(other->loadPosts(true, false));
        const qint64 movedAway = row.posts.last().id;
        const QString elsewhere = m_app.model()->rows().first().id;
        other->movePostToRow(QString::number(movedAway), elsewhere);
        QVERIFY(AppDriver::waitFor([&] { return !other->isMovingPost(); }, 15000));
        QVERIFY(!other->isError());
        QVERIFY(AppDriver::waitFor(
            [&] {
                return m_app.model()->rows().last().posts.size() ==
                       unsortedBefore + row.posts.size() - 1;
            },
            15000));

        m_app.pressKey(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(idle());
        QCOMPARE(m_app.model()->status(), QStringLiteral("Row put back."));
        QCOMPARE(m_app.model()->rowModel()->indexOf(row.id), 0);
        QCOMPARE(m_app.model()->rows().first().title, row.title);
        QStringList back;
        for (const PlotboardPost& post : m_app.model()->rows().first().posts)
            back << QString::number(post.id);
        QCOMPARE(back, expected.mid(0, expected.size() - 1));
        QCOMPARE(stored(row.id)["title"].toString(), row.title);
        QCOMPARE(m_app
                     .read("/rest/v1/sms?select=id&archived_at=is.null&row_label=eq." +
                           row.id.toUtf8() + "&order=row_position")
                     .size(),
                 row.posts.size() - 1);
        QCOMPARE(m_app.read("/rest/v1/sms?select=row_label&id=eq." + QByteArray::number(movedAway))
                     .first()["row_label"]
                     .toString(),
                 elsewhere);
        QCOMPARE(m_app.model()->rowOrder().mid(1), orderBefore);
        QVERIFY(!m_app.model()->rowOrder().isEmpty());
    }

    // Two copies: a row made by one shows in the other's grid over the live feed; removed by
    // both at once, it is removed once and the later copy is told why its removal failed.
    void twoCopies() {
        QVERIFY(openEditMode());
        auto other = m_app.secondCopy();
        TestTask::await(other->loadPosts(true, false));
        other->addRow(QStringLiteral("From Across"));
        QVERIFY(AppDriver::waitFor([&] { return !other->isChangingRows(); }, 15000));
        QVERIFY(AppDriver::waitFor(
            [&] { return rowTitled(*m_app.model(), "From Across").has_value(); }, 15000));
        const QString label = rowTitled(*m_app.model(), "From Across")->id;
        QVERIFY(control(label, "editRowButton"));

        other->removeRow(label);
        m_app.model()->removeRow(label);
        QVERIFY(AppDriver::waitFor([&] { return !other->isChangingRows(); }, 15000));
        QVERIFY(idle());
        const bool windowFailed = m_app.model()->isError();
        QCOMPARE(windowFailed, !other->isError()); // exactly one of them
        AppModel& later = windowFailed ? *m_app.model() : *other;
        QCOMPARE(later.status(), QStringLiteral("Couldn’t remove row: That row is no longer on the "
                                                "board. Another copy may have removed it."));
        QVERIFY(AppDriver::waitFor([&] { return !rowTitled(*m_app.model(), "From Across"); }));
    }
};

QTEST_MAIN(TestRowsUser)
#include "tst_rowsuser.moc"
