#include "appdelegate.h"
#include "appdriver.h"
#include "appmodel.h"
#include "awaittask.h"
#include "decodesize.h"
#include "gridcontroller.h"
#include "gridpanelhandler.h"
#include "plotboardsnapshot.h"
#include "remoteimagerepository.h"
#include "remotepostimageitem.h"
#include "sidebarpanelhandler.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QtMath>

namespace {

// Items in reading order: top to bottom, then left to right.
void sortByPlace(QList<QQuickItem*>& items) {
    std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
        const QPointF pa = a->mapToScene(QPointF(0, 0));
        const QPointF pb = b->mapToScene(QPointF(0, 0));
        return pa.y() < pb.y() - 1 || (std::abs(pa.y() - pb.y()) <= 1 && pa.x() < pb.x());
    });
}

QPointF centreOf(QQuickItem* item, double fractionX = 0.5, double fractionY = 0.5) {
    return item->mapToScene(QPointF(item->width() * fractionX, item->height() * fractionY));
}

} // namespace

// The expanded grid as the crew uses it: opened from the sidebar and folded away again, cards
// resized, posts dragged in edit mode and stored, links added through a band's popover.
class TestGridPanel : public QObject {
    Q_OBJECT

    std::atomic_bool m_refuseMoves = false;
    AppDriver m_app{[this] {
        AppDriver::Options options;
        // Placement writes fail while the test says so.
        options.adjust = [this](const ScriptedServer::Request& request,
                                ScriptedServer::Answer& answer) {
            if (m_refuseMoves && request.method == "PATCH" &&
                request.path().endsWith("/rest/v1/sms") && request.body.contains("row_label")) {
                answer = ScriptedServer::Answer::json(500, R"({"message":"refused"})");
            }
        };
        return options;
    }()};

    QQuickWindow* grid() { return m_app.gridPanel(); }
    QQuickItem* inGrid(const QString& name) { return m_app.find(name, grid()); }

    bool settled() {
        return !m_app.delegate()->grid()->isAnimatingExpansion() &&
               !m_app.delegate()->sidebar()->isAnimating();
    }

    bool expand() {
        if (!m_app.model()->isExpanded() && !m_app.click(QStringLiteral("expandButton")))
            return false;
        return AppDriver::waitFor([&] {
            return grid() && grid()->isVisible() && m_app.model()->isExpanded() && settled();
        });
    }

    bool collapsed() {
        return AppDriver::waitFor([&] {
            return !m_app.model()->isExpanded() && settled() && grid() && !grid()->isVisible();
        });
    }

    QList<QQuickItem*> cards(const QString& sectionID) {
        QList<QQuickItem*> found;
        for (QQuickItem* card : m_app.shown(QStringLiteral("gridPostCard"), grid()))
            if (card->property("sectionID").toString() == sectionID && card->opacity() > 0)
                found.append(card);
        sortByPlace(found);
        return found;
    }

    QStringList shownOrder(const QString& sectionID) {
        QStringList ids;
        for (QQuickItem* card : cards(sectionID))
            ids << card->property("postID").toString();
        return ids;
    }

    QQuickItem* addCard(const QString& sectionID) {
        for (QQuickItem* card : m_app.shown(QStringLiteral("addPostCard"), grid()))
            if (card->property("sectionID").toString() == sectionID)
                return card;
        return nullptr;
    }

    QQuickItem* band(const QString& sectionID) {
        for (QQuickItem* item : m_app.shown(QStringLiteral("gridBand"), grid()))
            if (item->property("sectionID").toString() == sectionID)
                return item;
        return nullptr;
    }

    // Post ids of a row as the backend orders it.
    QStringList backendOrder(const QString& label) {
        QStringList ids;
        const QByteArray filter = label == PlotboardRow::unsortedID
                                      ? "row_label=is.null&order=location.asc,id"
                                      : "row_label=eq." + label.toUtf8() + "&order=row_position,id";
        for (const QJsonValue& row :
             m_app.read("/rest/v1/sms?select=id&archived_at=is.null&" + filter))
            ids << QString::number(row.toObject().value(QStringLiteral("id")).toInteger());
        return ids;
    }

    QStringList modelOrder(const AppModel& model, const QString& sectionID) {
        QStringList ids;
        for (const PlotboardRow& row : model.rows())
            if (row.id == sectionID)
                for (const PlotboardPost& post : row.posts)
                    ids << QString::number(post.id);
        return ids;
    }

    // Presses on a card, moves it onto `to` (grid window coordinates) and lets go; waits for the
    // move to be stored (or to fail).
    void dragCard(QQuickItem* card, QPointF to) {
        m_app.drag(grid(), centreOf(card), to, 16);
        QVERIFY(AppDriver::waitFor([&] { return !m_app.model()->isMovingPost(); }, 15000));
    }

    // Clicks the slider where it shows `value`.
    void setSlider(QQuickItem* slider, double value) {
        const double from = slider->property("from").toDouble();
        const double to = slider->property("to").toDouble();
        const auto* handle = slider->property("handle").value<QQuickItem*>();
        const double handleWidth = handle ? handle->width() : 0;
        const double available = slider->property("availableWidth").toDouble() - handleWidth;
        const double x = slider->property("leftPadding").toDouble() + handleWidth / 2 +
                         available * (value - from) / (to - from);
        m_app.click(slider, QPointF(x, slider->height() / 2));
    }

    // Turns the wheel over the grid until the band's cards and "+" card are in sight below the
    // toolbar.
    bool showBand(const QString& sectionID) {
        QQuickItem* list = inGrid(QStringLiteral("gridList"));
        QQuickItem* toolbar = inGrid(QStringLiteral("gridToolbar"));
        const double top = toolbar->mapToScene(QPointF(0, toolbar->height())).y();
        const auto inSight = [&] {
            QQuickItem* item = band(sectionID);
            QQuickItem* plus = addCard(sectionID);
            return item && plus && item->mapToScene(QPointF()).y() >= top - 1 &&
                   m_app.visibleRect(plus).height() >= plus->height() - 1;
        };
        for (int notch = 0; notch < 60 && !inSight(); ++notch) {
            QQuickItem* item = band(sectionID);
            bool up = false;
            if (item) {
                up = item->mapToScene(QPointF()).y() < top;
            } else {
                const int wanted = m_app.model()->rowModel()->indexOf(sectionID);
                for (QQuickItem* shown : m_app.shown(QStringLiteral("gridBand"), grid()))
                    up = up || m_app.model()->rowModel()->indexOf(
                                   shown->property("sectionID").toString()) > wanted;
            }
            m_app.scrollWheel(list, up ? -1 : 1);
        }
        return inSight();
    }

    bool editMode(bool on) {
        if (m_app.model()->isEditingGrid() != on)
            m_app.click(inGrid(QStringLiteral("editModeSwitch")));
        return AppDriver::waitFor(
            [&] { return m_app.model()->isEditingGrid() == on && settled(); });
    }

    // A board as long as a show's ends up: 2,000 posts in 40 rows, every fifth in Unsorted.
    bool makeLongBoard() {
        QJsonArray posts;
        for (int i = 0; i < 2000; ++i) {
            const QJsonObject content{
                {"image-src", QStringLiteral("http://127.0.0.1:9/%1.png").arg(i)}};
            const bool unsorted = i % 5 == 0;
            posts.append(QJsonObject{
                {"content",
                 QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))},
                {"type", "article"},
                {"location", unsorted ? QJsonValue(i) : QJsonValue()},
                {"row_label", unsorted ? QJsonValue() : QStringLiteral("Long %1").arg(i % 40)},
                {"row_position", unsorted ? QJsonValue() : QJsonValue(i / 40)}});
        }
        const int before = m_app.model()->totalPostCount();
        return m_app.write("POST", "/rest/v1/sms", QJsonDocument(posts).toJson()) == 201 &&
               AppDriver::waitFor([&] { return m_app.model()->totalPostCount() == before + 2000; },
                                  20000);
    }

private slots:
    void initTestCase() { QVERIFY2(m_app.start(), qPrintable(m_app.error())); }

    // The grid opens to the left of the sidebar, from near the screen's left edge to under the
    // sidebar, and folds away on a double click.
    void opensBesideTheSidebar() {
        QVERIFY(expand());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect sidebar = m_app.sidebar()->geometry();
        QCOMPARE(grid()->geometry(), QRect(screen.x() + 12, screen.y(),
                                           sidebar.x() + 20 - (screen.x() + 12), screen.height()));
        QVERIFY(m_app.find(QStringLiteral("bandLabel"), grid()));
        QVERIFY(AppDriver::waitFor([&] {
            const QList<QQuickItem*> images = m_app.shown(QStringLiteral("remoteImage"), grid());
            return !images.isEmpty() &&
                   std::all_of(images.cbegin(), images.cend(),
                               [](QQuickItem* i) { return i->property("status").toInt() != 0; });
        }));
        QVERIFY(m_app.screenshot(
            QStringLiteral("grid-open-%1x%2").arg(screen.width()).arg(screen.height()), grid()));

        m_app.doubleClick(inGrid(QStringLiteral("gridToolbar")));
        QVERIFY(collapsed());
        QCOMPARE(m_app.find(QStringLiteral("expandButton"))->property("tooltip").toString(),
                 QStringLiteral("Expand plotboard"));
    }

    // A click between the cards folds the grid away; a click on a band's label selects it.
    void clicksOnTheGrid() {
        QVERIFY(expand());
        const PlotboardRow second = m_app.model()->rows().at(1);
        QQuickItem* label = nullptr;
        for (QQuickItem* item : m_app.shown(QStringLiteral("bandTitle"), grid()))
            if (item->property("text").toString() == second.title)
                label = item;
        QVERIFY(label);
        m_app.click(label);
        QVERIFY(AppDriver::waitFor([&] {
            return m_app.model()->selectedSectionID() == second.id &&
                   m_app.find(QStringLiteral("headerTitle"))->property("text") == second.title;
        }));
        // The band comes to the top, under the toolbar.
        QVERIFY(AppDriver::waitFor([&] {
            QQuickItem* item = band(second.id);
            QQuickItem* toolbar = inGrid(QStringLiteral("gridToolbar"));
            return item && std::abs(item->mapToScene(QPointF(0, 0)).y() -
                                    toolbar->mapToScene(QPointF(0, toolbar->height())).y()) < 1;
        }));

        // Right of the band's last cell is empty band.
        QQuickItem* plus = addCard(second.id);
        QVERIFY(plus);
        const QPointF empty = plus->mapToScene(QPointF(plus->width() + 5, plus->height() / 2));
        QVERIFY(empty.x() < grid()->width() - 30);
        m_app.click(band(second.id), band(second.id)->mapFromScene(empty));
        QVERIFY(collapsed());
    }

    // The card size sets the columns (three of 320 in 1000 points, five of 180) and is kept for
    // the next start.
    void cardSizeSetsTheColumns() {
        QVERIFY(expand());
        // Narrow the grid by its toolbar until the cards have 1000 points.
        const double cardsWidth = 1000;
        const double panelWidth = cardsWidth + 170 + 1 + 10 + 10 + 20;
        QQuickItem* strip = inGrid(QStringLiteral("gridDragStrip"));
        const QPointF start = strip->mapToScene(QPointF(40, 8));
        m_app.drag(grid(), start, start + QPointF(grid()->width() - panelWidth, 0));
        QVERIFY(AppDriver::waitFor([&] { return grid()->width() == panelWidth; }));

        const PlotboardRow first = m_app.model()->rows().first();
        QVERIFY(first.posts.size() >= 3);
        QVERIFY(showBand(first.id));
        setSlider(inGrid(QStringLiteral("postSizeSlider")), 320);
        QVERIFY(AppDriver::waitFor([&] { return band(first.id)->property("columns") == 3; }));
        QList<QQuickItem*> row = cards(first.id);
        QVERIFY(row.size() >= 3);
        QCOMPARE(row.at(2)->mapToScene(QPointF()).y(), row.at(0)->mapToScene(QPointF()).y());
        QCOMPARE(row.at(0)->width(), 320.0);

        setSlider(inGrid(QStringLiteral("postSizeSlider")), 180);
        QVERIFY(AppDriver::waitFor([&] { return band(first.id)->property("columns") == 5; }));
        QVERIFY(showBand(first.id));
        row = cards(first.id);
        QVERIFY(!row.isEmpty());
        QCOMPARE(row.at(0)->width(), 180.0);
        // Its posts and the "+" card stand in one line now.
        QCOMPARE(addCard(first.id)->mapToScene(QPointF()).y(),
                 row.at(0)->mapToScene(QPointF()).y());
        QCOMPARE(QSettings().value(GridController::postSizeKey).toDouble(), 180.0);
        QVERIFY(m_app.screenshot(QStringLiteral("grid-small-cards"), grid()));

        QVERIFY(m_app.restartApp());
        QVERIFY(expand());
        QCOMPARE(inGrid(QStringLiteral("postSizeSlider"))->property("value").toDouble(), 180.0);
        QVERIFY(showBand(first.id));
        QCOMPARE(cards(first.id).value(0)->width(), 180.0);
    }

    // The X post pictures shown in the grid (they fill their card's width), once loaded.
    QList<RemotePostImageItem*> shownScreenshots() {
        QList<RemotePostImageItem*> found;
        for (QQuickItem* item : m_app.shown(QStringLiteral("remoteImage"), grid()))
            if (auto* image = qobject_cast<RemotePostImageItem*>(item);
                image && image->fillsAvailableSpace() &&
                image->status() == RemotePostImageItem::Ready)
                found << image;
        return found;
    }

    // Whether every shown screenshot is decoded at least as wide as it is drawn in device
    // pixels, yet not whole (the demo's are 1080 wide; the sidebar may draw the same one wider),
    // and the picture store keeps that decode or a larger one.
    bool screenshotsSharpAndScaled() {
        const QList<RemotePostImageItem*> shown = shownScreenshots();
        return !shown.isEmpty() && std::all_of(shown.cbegin(), shown.cend(), [](auto* image) {
            const double ratio = image->window()->effectiveDevicePixelRatio();
            const int width = image->imageSize().width();
            return width >= qCeil(image->width() * ratio - 1e-6) && width < 1080 &&
                   DecodeSize::covers(RemoteImageRepository::shared().cachedSize(image->url()),
                                      image->imageSize());
        });
    }

    // Pictures are decoded at the size their cards draw them, and decoded again larger once a
    // drag of the post-size slider has made the cards larger.
    void picturesSharpenWhenCardsGrow() {
        QVERIFY(expand());
        if (const QByteArray ratio = qgetenv("PLOTBOARD_TEST_DPR"); !ratio.isEmpty())
            QCOMPARE(grid()->effectiveDevicePixelRatio(), ratio.toDouble());
        QQuickItem* slider = inGrid(QStringLiteral("postSizeSlider"));
        setSlider(slider, 180);
        QVERIFY(AppDriver::waitFor([&] { return screenshotsSharpAndScaled(); }));
        const QSize small = shownScreenshots().first()->imageSize();

        // Dragged from the smallest cards to the largest.
        const auto* handle = slider->property("handle").value<QQuickItem*>();
        const QPointF from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
        const QPointF to = slider->mapToScene(QPointF(slider->width(), slider->height() / 2));
        m_app.drag(grid(), from, to, 16);
        QVERIFY(AppDriver::waitFor([&] { return slider->property("value").toDouble() == 420; }));
        QVERIFY(AppDriver::waitFor([&] {
            const QList<RemotePostImageItem*> shown = shownScreenshots();
            return !shown.isEmpty() &&
                   shown.first()->imageSize().width() >=
                       qCeil(420 * grid()->effectiveDevicePixelRatio()) &&
                   shown.first()->imageSize().width() >= small.width() &&
                   screenshotsSharpAndScaled();
        }));
        QVERIFY(m_app.screenshot(
            QStringLiteral("grid-large-cards-dpr%1").arg(grid()->effectiveDevicePixelRatio()),
            grid()));

        setSlider(slider, 180);
        QVERIFY(AppDriver::waitFor([&] { return slider->property("value").toDouble() == 180; }));
    }

    // In edit mode a card dragged onto another place is stored there: within its row, into
    // another row, onto "+" (last), onto the new empty band; and another copy sees it.
    void dragsMovePosts() {
        QVERIFY(expand());
        QVERIFY(editMode(true));
        QCOMPARE(m_app.sidebar()->height(), 88);
        QVERIFY(m_app.find(QStringLiteral("gridHint"), grid())->opacity() > 0.99);

        const QList<PlotboardRow> rows = m_app.model()->rows();
        const QString a = rows.at(0).id;
        const QString b = rows.at(1).id;

        // Within a row: the first card onto the right half of the second.
        QVERIFY(showBand(a));
        QStringList before = shownOrder(a);
        QVERIFY(before.size() >= 3);
        QList<QQuickItem*> row = cards(a);
        m_app.drag(grid(), centreOf(row.at(0)), centreOf(row.at(1), 0.75), 16);
        QVERIFY(AppDriver::waitFor([&] { return !m_app.model()->isMovingPost(); }));
        const QStringList within = {before.at(1), before.at(0), before.at(2)};
        QVERIFY(AppDriver::waitFor([&] { return backendOrder(a).mid(0, 3) == within; }));
        QCOMPARE(shownOrder(a).mid(0, 3), within);

        // Into another row, in front of its first post; the drag seen half way.
        QVERIFY(showBand(b));
        QVERIFY(showBand(a));
        row = cards(a);
        QVERIFY(row.size() >= 3 && !cards(b).isEmpty());
        const QString moved = row.at(2)->property("postID").toString();
        QQuickItem* target = cards(b).first();
        m_app.moveMouse(grid(), centreOf(row.at(2)));
        QTest::mousePress(grid(), Qt::LeftButton, {}, centreOf(row.at(2)).toPoint());
        const QPointF aim = centreOf(target, 0.25);
        for (int i = 1; i <= 12; ++i)
            QTest::mouseMove(
                grid(), (centreOf(row.at(2)) + (aim - centreOf(row.at(2))) * i / 12).toPoint(), 10);
        QVERIFY(AppDriver::waitFor(
            [&] { return m_app.find(QStringLiteral("gridInsertionMarker"), grid()); }));
        QVERIFY(m_app.find(QStringLiteral("dragPreview"), grid()));
        QCOMPARE(row.at(2)->opacity(), 0.0);
        QVERIFY(m_app.screenshot(QStringLiteral("grid-edit-drag"), grid()));
        QTest::mouseRelease(grid(), Qt::LeftButton, {}, aim.toPoint());
        QVERIFY(AppDriver::waitFor([&] { return !m_app.model()->isMovingPost(); }));
        QVERIFY(AppDriver::waitFor([&] { return backendOrder(b).value(0) == moved; }));
        QVERIFY(!backendOrder(a).contains(moved));

        // Onto "+": last in the row.
        QVERIFY(showBand(b));
        const QString last = cards(b).first()->property("postID").toString();
        dragCard(cards(b).first(), centreOf(addCard(b)));
        QVERIFY(AppDriver::waitFor([&] { return backendOrder(b).last() == last; }));

        // Another copy on the same backend sees the same order.
        auto other = m_app.secondCopy();
        TestTask::await(other->loadPosts(true, false));
        QCOMPARE(modelOrder(*other, b), backendOrder(b));
    }

    // The empty band at the end of the rows takes a post: a new row.
    void dragIntoANewRow() {
        QVERIFY(expand());
        QVERIFY(editMode(true));
        const QString newRow = PlotboardSnapshot{m_app.model()->rows()}.nextEmptyRowID();
        QQuickItem* list = inGrid(QStringLiteral("gridList"));
        for (int i = 0; i < 30 && !band(newRow); ++i)
            m_app.scrollWheel(list, 1);
        QQuickItem* empty = band(newRow);
        QVERIFY(empty);
        // A card of the band above it.
        QQuickItem* source = nullptr;
        for (QQuickItem* card : m_app.shown(QStringLiteral("gridPostCard"), grid()))
            if (card->property("sectionID").toString() != PlotboardRow::unsortedID &&
                m_app.visibleRect(card).height() > 40)
                source = card;
        QVERIFY(source);
        const QString moved = source->property("postID").toString();
        const QRectF visibleBand = m_app.visibleRect(empty);
        dragCard(source, QPointF(visibleBand.center().x() + 100, visibleBand.center().y()));
        QVERIFY(AppDriver::waitFor([&] { return backendOrder(newRow) == QStringList{moved}; }));
    }

    // A move the backend refuses puts the cards back and says so in the toolbar.
    void refusedMoveRollsBack() {
        QVERIFY(expand());
        QVERIFY(editMode(true));
        const QString a = m_app.model()->rows().at(0).id;
        const QStringList before = backendOrder(a);
        QVERIFY(before.size() >= 2);
        QVERIFY(showBand(a));
        m_refuseMoves = true;
        const double toolbarHeight = inGrid(QStringLiteral("gridToolbar"))->height();
        const QList<QQuickItem*> row = cards(a);
        dragCard(row.at(0), centreOf(row.at(1), 0.75));
        m_refuseMoves = false;
        QVERIFY(m_app.waitForText(QStringLiteral("Couldn’t move post: Supabase returned HTTP 500."),
                                  5000, grid()));
        // The error line makes the toolbar taller: the first band moves down rather than under
        // it.
        QQuickItem* toolbar = inGrid(QStringLiteral("gridToolbar"));
        QVERIFY(AppDriver::waitFor([&] { return toolbar->height() > toolbarHeight; }));
        const auto bandTopUnderToolbar = [&] {
            QQuickItem* first = band(a);
            return first ? first->mapToScene(QPointF(0, 0)).y() -
                               toolbar->mapToScene(QPointF(0, toolbar->height())).y()
                         : -1000.0;
        };
        QVERIFY2(AppDriver::waitFor([&] { return bandTopUnderToolbar() >= -0.5; }, 2000),
                 qPrintable(QStringLiteral("the band's top is %1 points under the toolbar's edge")
                                .arg(bandTopUnderToolbar())));
        QCOMPARE(shownOrder(a), before);
        QCOMPARE(backendOrder(a), before);
        QVERIFY(m_app.screenshot(QStringLiteral("grid-move-refused"), grid()));
        QVERIFY(editMode(false));
        QCOMPARE(m_app.sidebar()->height(),
                 QGuiApplication::primaryScreen()->availableGeometry().height());
    }

    // A host's badge on a card covers none of its text.
    void hostBadgesHideNoText() {
        QVERIFY(expand());
        QVERIFY(AppDriver::waitFor(
            [&] { return !m_app.shown(QStringLiteral("gridHostBadge"), grid()).isEmpty(); }));
        int checked = 0;
        for (QQuickItem* card : m_app.shown(QStringLiteral("gridPostCard"), grid())) {
            QQuickItem* badge = card->findChild<QQuickItem*>(QStringLiteral("gridHostBadge"));
            auto* contents = card->findChild<QQuickItem*>(QStringLiteral("postCardContents"));
            if (!badge || !contents || !m_app.isShown(badge))
                continue;
            const QStringList covered = m_app.coveredTexts(badge, contents);
            QVERIFY2(covered.isEmpty(),
                     qPrintable(QStringLiteral("the badge covers ") + covered.join(u", ")));
            ++checked;
        }
        QVERIFY(checked > 0);
    }

    // A band's "+" opens the popover; a link is added at the end of the band and it closes; a
    // bad link keeps the text with the error; a link on the board already is named first.
    void addsALinkToABand() {
        QVERIFY(expand());
        const PlotboardRow target = m_app.model()->rows().at(1);
        QVERIFY(showBand(target.id));
        QQuickItem* plus = addCard(target.id);
        QVERIFY(plus);

        // A bad link: the error, the text kept, the caret still there.
        m_app.click(plus->findChild<QQuickItem*>(QStringLiteral("addPostButton")));
        QVERIFY(m_app.waitForText(QStringLiteral("Add to ") + target.title, 5000, grid()));
        QQuickItem* editor = nullptr;
        QVERIFY(AppDriver::waitFor([&] {
            editor = inGrid(QStringLiteral("addPostEditor"));
            return editor && editor->hasActiveFocus();
        }));
        QVERIFY(!inGrid(QStringLiteral("addPostSubmit"))->isEnabled()); // nothing typed yet
        m_app.typeText(QStringLiteral("not a link"));
        m_app.click(inGrid(QStringLiteral("addPostSubmit")));
        QVERIFY(
            m_app.waitForText(QStringLiteral("Paste a valid post or article link."), 5000, grid()));
        QCOMPARE(editor->property("text").toString(), QStringLiteral("not a link"));
        QVERIFY(editor->hasActiveFocus());
        QVERIFY(m_app.screenshot(QStringLiteral("grid-popover-error"), grid()));

        // A link already on the board: named, nothing sent; a second press adds it.
        const PlotboardPost existing = m_app.model()->rows().first().posts.first();
        const int postsBefore = m_app.read("/rest/v1/sms?select=id").size();
        QVERIFY(m_app.replaceText(editor, existing.destinationURL.toString()));
        m_app.click(inGrid(QStringLiteral("addPostSubmit")));
        QVERIFY(m_app.waitForText(
            QStringLiteral("Already on the board in %1.").arg(m_app.model()->rows().first().title),
            5000, grid()));
        QVERIFY(m_app.screenshot(QStringLiteral("grid-popover-duplicate"), grid()));
        QCOMPARE(m_app.read("/rest/v1/sms?select=id").size(), postsBefore);

        // A new link: added at the end of the band, and the popover closes.
        const QString link = QStringLiteral("https://x.com/plotboard/status/1868000000000000777");
        QVERIFY(m_app.replaceText(editor, link));
        QVERIFY(!m_app.findText(
            QStringLiteral("Already on the board in %1.").arg(m_app.model()->rows().first().title),
            grid()));
        m_app.click(inGrid(QStringLiteral("addPostSubmit")));
        QVERIFY(
            AppDriver::waitFor([&] { return !inGrid(QStringLiteral("addPostEditor")); }, 20000));
        const QStringList order = backendOrder(target.id);
        const QJsonArray added =
            m_app.read("/rest/v1/sms?select=id,content&id=eq." + order.last().toUtf8());
        QVERIFY(added.first()
                    .toObject()
                    .value(QStringLiteral("content"))
                    .toString()
                    .contains(QStringLiteral("1868000000000000777")));
        QVERIFY(AppDriver::waitFor([&] { return shownOrder(target.id).size() == order.size(); }));
    }

    // Picking a row far down a long board glides over the last screenful only: the bands of
    // every screenful on the way are never built. (Near the end: it makes the board long.)
    void aLongJumpGlidesOverTheLastScreenful() {
        if (m_app.model()->isExpanded()) {
            m_app.doubleClick(inGrid(QStringLiteral("gridToolbar")));
            QVERIFY(collapsed());
        }
        QVERIFY(makeLongBoard());
        // The grid opens at the top: at the row picked last.
        m_app.model()->selectSection(m_app.model()->rows().first().id);
        QVERIFY(expand());
        QSet<QString> atTop;
        for (QQuickItem* item : m_app.shown(QStringLiteral("gridBand"), grid()))
            atTop.insert(item->property("sectionID").toString());
        QVERIFY(!atTop.isEmpty() && !atTop.contains(PlotboardRow::unsortedID));
        QSet<QString> passed;
        const QMetaObject::Connection drawn =
            connect(grid(), &QQuickWindow::frameSwapped, this, [&] {
                for (QQuickItem* item : m_app.shown(QStringLiteral("gridBand"), grid()))
                    passed.insert(item->property("sectionID").toString());
            });
        // Gone with the test, even one that fails: it holds this function's locals.
        const auto stopWatching = qScopeGuard([&] { disconnect(drawn); });
        // As the row picker does.
        m_app.model()->selectSection(PlotboardRow::unsortedID);
        QVERIFY(AppDriver::waitFor(
            [&] { return band(PlotboardRow::unsortedID) && !band(*atTop.cbegin()); }, 30000));
        // Until the glide ends: the list stays where it is for a few frames.
        QQuickItem* list = m_app.find(QStringLiteral("gridList"), grid());
        QVERIFY(list);
        qreal at = -1;
        QVERIFY(AppDriver::waitFor([&] {
            const qreal now = list->property("contentY").toReal();
            const bool still = now == at;
            at = now;
            QTest::qWait(100);
            return still;
        }));
        disconnect(drawn);
        passed -= atTop;
        for (QQuickItem* item : m_app.shown(QStringLiteral("gridBand"), grid()))
            passed.remove(item->property("sectionID").toString());
        // At most the row just above the last screenful went by.
        QVERIFY2(passed.size() <= 1,
                 qPrintable(QStringList(passed.cbegin(), passed.cend()).join(u' ')));
    }

    // Left alone in edit mode far down a long board, the grid draws nothing while the board
    // reloads every second and brings the same rows.
    void idleGridDrawsNothing() {
        QVERIFY(expand());
        QVERIFY(AppDriver::waitFor([&] { return band(PlotboardRow::unsortedID) != nullptr; }));
        QVERIFY(editMode(true));
        int loads = 0;
        const QMetaObject::Connection loaded =
            connect(m_app.model(), &AppModel::rowsChanged, this, [&loads] { ++loads; });
        int frames = 0;
        const QMetaObject::Connection drawn =
            connect(grid(), &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        // What opening drew (pictures failing, the scroll bar fading) comes first, later on a
        // busy machine: from one reload to the next nothing is drawn any more.
        QVERIFY(AppDriver::waitFor([&] { return loads >= 1; }, 5000));
        QVERIFY(AppDriver::waitFor(
            [&] {
                loads = 0;
                frames = 0;
                return AppDriver::waitFor([&] { return loads >= 1; }, 5000) && frames == 0;
            },
            20000));
        frames = 0;
        loads = 0;
        QVERIFY(AppDriver::waitFor([&] { return loads >= 2; }, 5000));
        disconnect(drawn);
        disconnect(loaded);
        QCOMPARE(frames, 0);
    }
};

QTEST_MAIN(TestGridPanel)
#include "tst_gridpanel.moc"
