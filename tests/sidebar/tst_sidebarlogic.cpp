/*
 * Tests the sidebar's logic in two ways. Pure functions and the list model get hand-built rows,
 * positions and files, and their results are compared directly; the controller tests take a model
 * from the shared fixture, whose requests go through a recording proxy to one local backend. Guard
 * times run on the fixture's clock, which moves only when a test advances it, while queued work
 * still needs real turns of the event loop, hence the short waits. The backend is started once and
 * not reset between tests, so what one test uploads or assigns is still there for the next.
 */
#include "appfixture.h"
#include "boardlayout.h"
#include "droppedimageimport.h"
#include "personjumpoption.h"
#include "sidebarcontroller.h"
#include "sidebarformat.h"
#include "sidebarlistmodel.h"
#include "sidebarsectionheaderposition.h"
#include "testimages.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>

using Position = SidebarSectionHeaderPosition;
using Request = ScriptedServer::Request;

// The data functions pass these types through test columns, which Qt Test stores by meta type. The
// macro specialises a Qt template, so it has to stay at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(QList<SidebarSectionHeaderPosition>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<PlotboardRow>)
Q_DECLARE_METATYPE(QList<PersonJumpOption>)

namespace {

// Lets a test state a board as lists of post numbers, kept in the order given. Without a title the
// row gets the default one for its id, so two rows built from the same arguments compare equal and
// a title passed in is the only difference.
PlotboardRow row(const QString& id, QList<qint64> posts, const QString& title = {}) {
    PlotboardRow r{id, title.isEmpty() ? PlotboardRow::defaultTitle(id) : title, {}, {}};
    for (qint64 post : posts) {
        PlotboardPost p;
        p.id = post;
        // The address is derived from the id, so the same id gives the same post in every board
        // built here and the list sees no content change.
        p.destinationURL = QUrl(QStringLiteral("https://x.com/i/status/%1").arg(post));
        r.posts.append(p);
    }
    return r;
}

QByteArray png() {
    return TestImages::png(4, 4, Qt::red);
}

// Writes entries as key@position, so that a failed comparison prints a readable layout: row A
// holding post 1 gives "h:A@0 p:1@0 e:A@1". Titles and other fields don't appear in it, so a test
// that cares about them must compare the entries as well.
QString layoutOf(const QList<SidebarListItem>& items) {
    QStringList keys;
    for (const SidebarListItem& item : items)
        keys << item.key() + QStringLiteral("@") + QString::number(item.position);
    return keys.join(u' ');
}

} // namespace

// The sidebar's view logic kept outside QML: which section is at the top, the flat list and its
// in-place updates, drop imports, texts, and the controller against a real backend.
class TestSidebarLogic : public QObject {
    Q_OBJECT

    AppFixture f;

    // Counts what the proxy has recorded since its last clear. The method must match exactly and
    // the path must end in the table name; the query is not looked at.
    int requests(const QByteArray& method, const QByteArray& table) {
        int count = 0;
        for (const Request& r : f.proxy.requests())
            count += r.method == method && r.path().endsWith("/rest/v1/" + table);
        return count;
    }

private slots:
    void initTestCase() {
        QVERIFY2(f.start(), qPrintable(f.server.error()));
        // Stored before any test builds a model or controller, so none of them starts with a port
        // left over from elsewhere.
        QSettings().setValue(QStringLiteral("plotboard.chrome.debuggingPort"), 1);
    }

    // The rule these cases pin down: a header counts as passed when its y is at most about 1 (1 is
    // passed, 1.5 is not). Of the passed headers the one with the greatest y wins. If none is
    // passed, the topmost header's previous section is the answer, or that header's own section
    // when it has no previous one.
    void visibleSection_data() {
        QTest::addColumn<QList<Position>>("positions");
        QTest::addColumn<std::optional<QString>>("expected");
        // A null previous id marks the first section of the board, which is what lets the rule
        // fall back to the header's own section.
        const auto pos = [](const char* id, const char* previous, double y) {
            return Position{
                QString::fromLatin1(id),
                previous ? std::optional<QString>(QString::fromLatin1(previous)) : std::nullopt, y};
        };
        QTest::newRow("nothing reported") << QList<Position>{} << std::optional<QString>();
        QTest::newRow("top of the list: the first section")
            << QList<Position>{pos("A", nullptr, 13), pos("B", "A", 400)}
            << std::optional<QString>("A");
        QTest::newRow("second header reached the top")
            << QList<Position>{pos("A", nullptr, -500), pos("B", "A", 1), pos("C", "B", 300)}
            << std::optional<QString>("B");
        // All three are passed; -2 is the greatest of -900, -400 and -2, so C is the section being
        // read.
        QTest::newRow("the lowest passed header wins")
            << QList<Position>{pos("A", nullptr, -900), pos("B", "A", -400), pos("C", "B", -2)}
            << std::optional<QString>("C");
        QTest::newRow("just below the top edge: the section before")
            << QList<Position>{pos("B", "A", 1.5), pos("C", "B", 600)}
            << std::optional<QString>("A");
        QTest::newRow("equal positions: the earlier")
            << QList<Position>{pos("B", "A", -3), pos("C", "B", -3)} << std::optional<QString>("B");
        // Neither header is passed. Both are topmost at 50, the earlier one is C, and the section
        // before C is B.
        QTest::newRow("equal topmost below the edge: the earlier's previous")
            << QList<Position>{pos("C", "B", 50), pos("D", "C", 50)} << std::optional<QString>("B");
        QTest::newRow("only the first header, below the edge")
            << QList<Position>{pos("_ungrouped", nullptr, 20)}
            << std::optional<QString>("_ungrouped");
    }

    void visibleSection() {
        QFETCH(QList<Position>, positions);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(Position::visibleSection(positions), expected);
    }

    // Names are split at commas, trimmed, dropped when blank, put in capitals and joined with a
    // comma and a space. " Guest  Host " has no comma, so it stays one name: the outer spaces go
    // and the two inner ones remain.
    void badgeText_data() {
        QTest::addColumn<QString>("users");
        QTest::addColumn<QString>("badge");
        QTest::newRow("two") << "brix, calum"
                             << "BRIX, CALUM";
        QTest::newRow("stray commas and blanks") << ",brix,,calum , "
                                                 << "BRIX, CALUM";
        QTest::newRow("blank") << "  , ,"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("inner spaces kept") << " Guest  Host "
                                           << "GUEST  HOST";
    }

    void badgeText() {
        QFETCH(QString, users);
        QFETCH(QString, badge);
        QCOMPARE(SidebarFormat::badgeText(users), badge);
    }

    void postCountsAndButtonTexts() {
        QCOMPARE(SidebarFormat::postCountText(0), QStringLiteral("0 posts"));
        QCOMPARE(SidebarFormat::postCountText(1), QStringLiteral("1 post"));
        QCOMPARE(SidebarFormat::postCountText(2), QStringLiteral("2 posts"));
        QCOMPARE(SidebarFormat::addPageButtonText(true), QStringLiteral("Add Page"));
        QCOMPARE(SidebarFormat::addPageButtonText(false), QStringLiteral("Add Current Page"));
        // Measured in the bold 12-point font: the longer text is wider, both leave 26 of room.
        const int shortWidth = SidebarFormat::addPageButtonWidth(QStringLiteral("Add Page"));
        const int longWidth = SidebarFormat::addPageButtonWidth(QStringLiteral("Add Current Page"));
        QVERIFY(longWidth > shortWidth);
        // Rebuilds the font the width is expected to be measured in. The size is in pixels, and a
        // different size or weight here would break the comparison below.
        QFont bold = QGuiApplication::font();
        bold.setPixelSize(12);
        bold.setBold(true);
        const qreal measured = QFontMetricsF(bold).horizontalAdvance(QStringLiteral("Add Page"));
        // The width is the text's advance rounded up to a whole pixel plus 26. An advance of 50.3
        // gives 51 + 26 = 77, and 77 - 26 = 51 lies between 50.3 and 51.3; rounding down would cut
        // the text.
        QVERIFY(shortWidth - 26 >= measured && shortWidth - 26 < measured + 1);
        QCOMPARE(SidebarFormat::addPageButtonWidth(QString()), 26);
    }

    void jumpOptions_data() {
        QTest::addColumn<QString>("person");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("Brix") << "Brix" << QStringList{"Calum"};
        QTest::newRow("Calum") << "Calum" << QStringList{"Brix"};
        QTest::newRow("Other") << "Other" << QStringList{"Brix", "Calum"};
        // Names are matched with their case, so "brix" is not Brix and is offered both people.
        QTest::newRow("unknown is Other") << "brix" << QStringList{"Brix", "Calum"};
    }

    void jumpOptions() {
        QFETCH(QString, person);
        QFETCH(QStringList, offered);
        QStringList labels;
        // The options come as variant maps for QML, so the keys "label" and "isAvailable" are part
        // of what the view depends on.
        for (const QVariant& option : SidebarFormat::jumpOptions(person)) {
            labels << option.toMap().value("label").toString();
            QVERIFY(option.toMap().value("isAvailable").toBool());
        }
        QCOMPARE(labels, offered);
    }

    void listOrder() {
        // The Unsorted row goes last and only once, whatever the order it came in.
        const QList<PlotboardRow> rows{row("_ungrouped", {9}), row("A", {1, 2}), row("B", {}),
                                       row("_ungrouped", {8})};
        const auto items = SidebarListModel::items(rows);
        // A header stands at 0, a post at its index in the row, and the end entry at the number of
        // posts, which is the place to insert after the last one. Row B has no posts, so its end
        // is at 0. The second _ungrouped row is dropped together with its post 8.
        QCOMPARE(layoutOf(items), QStringLiteral("h:A@0 p:1@0 p:2@1 e:A@2 h:B@0 e:B@0 "
                                                 "h:_ungrouped@0 p:9@0 e:_ungrouped@1"));
        QCOMPARE(items[0].previousSectionID, std::nullopt);
        QVERIFY(!items[0].showsDivider);
        // Row A takes entries 0 to 3 (header, two posts, end), so 4 is B's header and, after B's
        // end at 5, 6 is the header of the Unsorted row.
        QCOMPARE(items[4].previousSectionID, std::optional<QString>("A"));
        QVERIFY(items[4].showsDivider);
        QCOMPARE(items[6].previousSectionID, std::optional<QString>("B"));

        // A board of only the Unsorted row: it is the first section.
        const auto only = SidebarListModel::items({row("_ungrouped", {5})});
        QCOMPARE(only.first().previousSectionID, std::nullopt);
        QVERIFY(!only.first().showsDivider);
    }

    // Each case is a step from one board to another that the list must take without a reset:
    // nothing changed, single posts and whole rows moving, a full replacement, and both directions
    // between empty and filled.
    void inPlaceUpdates_data() {
        QTest::addColumn<QList<PlotboardRow>>("before");
        QTest::addColumn<QList<PlotboardRow>>("after");
        const QList<PlotboardRow> board{row("A", {1, 2, 3}), row("B", {4}), row("_ungrouped", {5})};
        QTest::newRow("unchanged") << board << board;
        QTest::newRow("post added")
            << board
            << QList<PlotboardRow>{row("A", {1, 6, 2, 3}), row("B", {4}), row("_ungrouped", {5})};
        QTest::newRow("post removed")
            << board
            << QList<PlotboardRow>{row("A", {1, 3}), row("B", {4}), row("_ungrouped", {5})};
        QTest::newRow("post moved between rows")
            << board
            << QList<PlotboardRow>{row("A", {1, 2}), row("B", {3, 4}), row("_ungrouped", {5})};
        QTest::newRow("rows swapped")
            << board
            << QList<PlotboardRow>{row("B", {4}), row("A", {1, 2, 3}), row("_ungrouped", {5})};
        QTest::newRow("reversed posts")
            << board
            << QList<PlotboardRow>{row("A", {3, 2, 1}), row("B", {4}), row("_ungrouped", {5})};
        QTest::newRow("title changed")
            << board
            << QList<PlotboardRow>{row("A", {1, 2, 3}, "Cold open"), row("B", {4}),
                                   row("_ungrouped", {5})};
        QTest::newRow("everything new") << board << QList<PlotboardRow>{row("Z", {70, 71})};
        QTest::newRow("emptied") << board << QList<PlotboardRow>{};
        QTest::newRow("from nothing") << QList<PlotboardRow>{} << board;
        // Post 2 is already listed under A, so its entry under B is left out. The entries after it
        // keep their places in the row: B becomes "h:B@0 p:4@1 e:B@2", so a position still means
        // the index in the row's own posts.
        QTest::newRow("a post listed twice keeps its first place")
            << board << QList<PlotboardRow>{row("A", {1, 2}), row("B", {2, 4})};
    }

    void inPlaceUpdates() {
        QFETCH(QList<PlotboardRow>, before);
        QFETCH(QList<PlotboardRow>, after);
        SidebarListModel list;
        // Attached before the first rows go in. It follows the model's insert, remove, move and
        // change signals and turns any that don't fit the actual rows into a test failure.
        QAbstractItemModelTester tester(&list,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setRows(before);
        // Both spies start after the first fill, so they count only what the update itself emits.
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy sections(&list, &SidebarListModel::sectionsChanged);
        list.setRows(after);
        // A reset would make a view throw away its delegates; the update has to be told as
        // separate row changes.
        QCOMPARE(resets.count(), 0);

        // The same entries as a fresh list, with duplicates left out.
        QList<SidebarListItem> expected = SidebarListModel::items(after);
        QSet<QString> seen;
        // The predicate runs from the front, so the first entry with a key stays and later ones
        // go. The set is captured by reference, so its contents survive if the algorithm copies
        // the predicate.
        expected.removeIf([&seen](const SidebarListItem& item) {
            const bool again = seen.contains(item.key());
            seen.insert(item.key());
            return again;
        });
        // Compared first for its readable message; the full comparison on the next line also
        // covers titles and the other fields.
        QCOMPARE(layoutOf(list.entries()), layoutOf(expected));
        QVERIFY(list.entries() == expected);
        QCOMPARE(list.rowCount(), int(expected.size()));
        QCOMPARE(sections.count(), before == after ? 0 : sections.count());
    }

    void scrollIndexes() {
        SidebarListModel list;
        // Entries: 0 A's header, 1-2 posts 1 and 2, 3 A's end, 4 B's header, 5 B's end, 6 the
        // Unsorted header, 7 post 5, 8 its end.
        list.setRows({row("A", {1, 2}), row("B", {}), row("_ungrouped", {5})});
        QCOMPARE(list.sectionScrollIndex("A"), 1); // its first post
        QCOMPARE(list.sectionScrollIndex("B"), 4); // no posts: its header
        QCOMPARE(list.sectionScrollIndex("gone"), -1);
        QCOMPARE(list.postIndex("5"), 7);
        QCOMPARE(list.postIndex("6"), -1);
        // Text that isn't a post number gives the same -1 as a post that isn't listed, so callers
        // have one case to check.
        QCOMPARE(list.postIndex("not a number"), -1);
        QCOMPARE(list.sections().size(), 3);
        QCOMPARE(list.sections().last().toMap().value("count").toInt(), 1);
    }

    // The list builds only the entries near its visible area; headers without a delegate are
    // placed above or below the entry at the top, so the rule still sees every section.
    void headerPositionsCoverUnbuiltHeaders_data() {
        // The indexes with a delegate and the entry at the top together decide where each header
        // is taken to be. Unbuilt headers before the top entry count as passed, those after it as
        // still below.
        QTest::addColumn<QList<int>>("built"); // entry indexes with a delegate
        QTest::addColumn<int>("topIndex");
        QTest::addColumn<std::optional<QString>>("expected");
        // Entries: 0 A header, 1-3 A's posts, 4 A end, 5 B header, 6-7 posts, 8 end,
        // 9 C header, 10 post, 11 end.
        QTest::newRow("deep in B, no header built")
            << QList<int>{6, 7} << 7 << std::optional<QString>("B");
        // C's header is built with its bottom at (9 - 7) * 100 + 100 = 300, so it isn't passed. A
        // and B have no delegate and come before entry 7, so both are passed and the later one, B,
        // wins.
        QTest::newRow("C's header below the top, B's gone")
            << QList<int>{7, 8, 9, 10} << 7 << std::optional<QString>("B");
        QTest::newRow("deep in A, nothing passed yet")
            << QList<int>{1, 2} << 2 << std::optional<QString>("A");
        // Without a top entry the unbuilt headers can't be placed. Only C's header is known, its
        // bottom at 100, so the answer is the section before C.
        QTest::newRow("no entry at the top: only what is built")
            << QList<int>{9, 10} << -1 << std::optional<QString>("B");
    }

    void headerPositionsCoverUnbuiltHeaders() {
        QFETCH(QList<int>, built);
        QFETCH(int, topIndex);
        QFETCH(std::optional<QString>, expected);
        SidebarListModel list;
        list.setRows({row("A", {1, 2, 3}), row("B", {4, 5}), row("C", {6})});
        QCOMPARE(list.headerIndexes(), (QList<int>{0, 5, 9}));
        // Built entries lie 100 apart from the top entry at y 0; a header's bottom edge is its
        // entry's bottom.
        QHash<int, double> bottoms;
        // Only headers report a bottom edge; built posts and ends are passed over. When there is
        // no top entry, the first built entry serves as the origin instead.
        for (int index : built)
            if (list.headerIndexes().contains(index))
                bottoms.insert(index, (index - std::max(topIndex, built.first())) * 100 + 100);
        // Unbuilt headers that are passed must get different positions, the later one lower. Equal
        // positions go to the earlier header, so with A and B level the case deep in B would
        // answer A.
        const QList<Position> positions = list.headerPositions(bottoms, topIndex);
        QCOMPARE(positions.size(), topIndex < 0 ? int(bottoms.size()) : 3);
        QCOMPARE(Position::visibleSection(positions), expected);
        // The QML form carries the same.
        QVariantMap builtForQml;
        // Keys of a variant map are strings, so the entry indexes travel as text and have to be
        // read back as numbers.
        for (auto it = bottoms.cbegin(); it != bottoms.cend(); ++it)
            builtForQml.insert(QString::number(it.key()), it.value());
        QCOMPARE(list.headerPositions(builtForQml, topIndex).size(), positions.size());
    }

    void dropImport() {
        QTemporaryDir folder;
        // Writes a file into the temporary folder and returns its local URL. The folder and its
        // files go when the test ends.
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(folder.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            return QUrl::fromLocalFile(file.fileName());
        };
        const QByteArray picture = png();
        const QUrl photo = write("photo.jpg", picture); // a PNG named .jpg
        const QUrl notes = write("notes.txt", "shopping list");
        const QUrl wave = write("sound.wav", "RIFF\x10\0\0\0WAVEfmt ");
        // Begins with a real picture, so it is recognised as an image, but is well over the limit
        // of 1000 bytes used below.
        const QUrl big = write("big.png", picture + QByteArray(5000, 'x'));

        // Image data wins over files, and is typed by its bytes.
        auto images = DroppedImageImport::images("RIFF\x10\0\0\0WAVEfmt ", {photo}, 100);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images[0].mimeType, QStringLiteral("image/png"));
        QCOMPARE(images[0].fileName, QStringLiteral("dropped-image.png"));

        // Files: images only, named by their file, typed by their bytes, read up to the limit.
        images = DroppedImageImport::images(
            {},
            {photo, notes, wave, big, QUrl("https://example.com/a.png"),
             QUrl::fromLocalFile(folder.path()), QUrl::fromLocalFile(folder.filePath("gone.png"))},
            1000);
        // Two of the seven are left, in the order dropped. The text and sound files aren't images,
        // the web address isn't a local file, the folder can't be read as one, and the last path
        // doesn't exist.
        QCOMPARE(images.size(), 2);
        // The file keeps its own name, .jpg included, while the type on the next line follows the
        // content.
        QCOMPARE(images[0].fileName, QStringLiteral("photo.jpg"));
        QCOMPARE(images[0].mimeType, QStringLiteral("image/png"));
        QCOMPARE(images[0].data, picture);
        QCOMPARE(images[1].fileName, QStringLiteral("big.png"));
        // Reading stops one byte past the limit: 1000 + 1. That single extra byte is what tells a
        // file that is too large from one that just fits, without loading all of it.
        QCOMPARE(images[1].data.size(), 1001); // enough to be refused as too large

        QVERIFY(DroppedImageImport::offersImages({"text/uri-list"}, {photo}));
        QVERIFY(DroppedImageImport::offersImages({"image/jpeg"}, {}));
        QVERIFY(!DroppedImageImport::offersImages({"text/uri-list"}, {notes}));
        // A web address doesn't count as an offered image even when it ends in .png; only image
        // formats and local image files do.
        QVERIFY(
            !DroppedImageImport::offersImages({"text/plain"}, {QUrl("https://example.com/a.png")}));
        // PNG is taken even when listed after another image format. Without PNG another image
        // format will do, Qt's own included, and the result is empty when none is offered.
        QCOMPARE(DroppedImageImport::imageDataFormat({"image/jpeg", "image/png"}), "image/png");
        QCOMPARE(DroppedImageImport::imageDataFormat({"text/plain", "image/gif"}), "image/gif");
        QCOMPARE(DroppedImageImport::imageDataFormat({"application/x-qt-image"}),
                 "application/x-qt-image");
        QCOMPARE(DroppedImageImport::imageDataFormat({"text/plain"}), QString());
    }

    // Control runs both ways: header positions reported by the list choose the model's selected
    // section, and scroll targets set on the model become requests to the list. The guard keeps
    // the second from feeding back into the first while the list is moving.
    void followsScrollingExceptItsOwn() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->loadPosts(true, false));
        SidebarController controller;
        controller.setModel(model.get());
        QSignalSpy sections(&controller, &SidebarController::scrollToSectionRequested);
        QSignalSpy posts(&controller, &SidebarController::scrollToPostRequested);

        controller.reportHeaderPositions(
            {Position{"A", std::nullopt, -200}, Position{"B", "A", 0}});
        QCOMPARE(model->selectedSectionID(), std::optional<QString>("B"));

        // A scroll the model asks for: taken up at once, target cleared, reports ignored for 50 ms.
        model->setSidebarScrollTargetSectionID(QStringLiteral("_ungrouped"));
        QCOMPARE(sections.count(), 1);
        QCOMPARE(sections.first().first().toString(), QStringLiteral("_ungrouped"));
        QCOMPARE(model->sidebarScrollTargetSectionID(), std::nullopt);
        QVERIFY(controller.isProgrammaticSidebarScroll());
        // By the rule for the top section this report would select A, so the selection staying at
        // B shows that it was ignored. The same report is accepted once the guard has ended.
        controller.reportHeaderPositions({Position{"A", std::nullopt, -900}});
        QCOMPARE(model->selectedSectionID(), std::optional<QString>("B"));
        // 49 ms is one short of the guard and the next advance completes 50. The real wait in
        // between gives a guard that ended too early the chance to show itself.
        f.clock.advance(49);
        QTest::qWait(20);
        QVERIFY(controller.isProgrammaticSidebarScroll());
        f.clock.advance(1);
        QTRY_VERIFY(!controller.isProgrammaticSidebarScroll());
        controller.reportHeaderPositions({Position{"A", std::nullopt, -900}});
        QCOMPARE(model->selectedSectionID(), std::optional<QString>("A"));

        // A post: scrolled to on the next turn, guarded for 80 ms.
        model->setSidebarScrollTargetPostID(4);
        // The guard is up before the request goes out. Otherwise reports arriving in the turn
        // between the two could change the selection.
        QVERIFY(controller.isProgrammaticSidebarScroll());
        QCOMPARE(posts.count(), 0);
        QTRY_COMPARE(posts.count(), 1);
        QCOMPARE(posts.first().first().toString(), QStringLiteral("4"));
        QCOMPARE(model->sidebarScrollTargetPostID(), std::nullopt);
        f.clock.advance(79);
        QTest::qWait(20);
        QVERIFY(controller.isProgrammaticSidebarScroll());
        f.clock.advance(1);
        QTRY_VERIFY(!controller.isProgrammaticSidebarScroll());

        // A new request made while the list handles the last one is not lost.
        sections.clear();
        // Stands in for a list that sets off another scroll while handling a request. The handler
        // answers only to A, so the chain ends after B.
        QObject::connect(&controller, &SidebarController::scrollToSectionRequested, model.get(),
                         [&model](const QString& id) {
                             if (id == u"A")
                                 model->setSidebarScrollTargetSectionID(QStringLiteral("B"));
                         });
        model->setSidebarScrollTargetSectionID(QStringLiteral("A"));
        // Both requests went out within the one call. The target for A must be cleared before its
        // signal is emitted; clearing it afterwards would wipe out the B set by the handler.
        QCOMPARE(sections.count(), 2);
        QCOMPARE(sections.last().first().toString(), QStringLiteral("B"));
        QCOMPARE(model->sidebarScrollTargetSectionID(), std::nullopt);
        // The clock didn't move between the two requests, so 50 ms covers the guards of both.
        f.clock.advance(50);
        QTRY_VERIFY(!controller.isProgrammaticSidebarScroll());
    }

    void initialScrollOnce() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->loadPosts(true, false));
        SidebarController controller;
        controller.setModel(model.get());
        QSignalSpy sections(&controller, &SidebarController::scrollToSectionRequested);
        model->selectSection(QStringLiteral("B")); // scrolls the list there, as a request
        // The selection above causes a scroll of its own. Its guard has to run out and the spy be
        // cleared, or it would be counted as the list's first scroll.
        f.clock.advance(SidebarController::sectionScrollGuardMs);
        QTRY_VERIFY(!controller.isProgrammaticSidebarScroll());
        sections.clear();
        controller.listAppeared();
        // The flag is set at once although the request follows on a later turn, so a second
        // appearance in between can't ask again.
        QVERIFY(controller.didPerformInitialSidebarScroll());
        QVERIFY(!controller.isProgrammaticSidebarScroll());
        QTRY_COMPARE(sections.count(), 1);
        controller.listAppeared();
        QTest::qWait(20);
        QCOMPARE(sections.count(), 1);
    }

    void dropTargets() {
        SidebarController controller;
        controller.dragEntered("A", 1);
        controller.dragEntered("A", 2); // the next zone before leaving the last
        // Leaving the old zone is reported after entering the new one. An exit therefore clears
        // the target only if it names the current one; otherwise the highlight at 2 would vanish
        // here.
        controller.dragExited("A", 1);
        QCOMPARE(controller.imageDropTarget(), (SidebarImageDropTarget{"A", 2}));
        controller.dragExited("A", 2);
        QVERIFY(!controller.hasImageDropTarget());
        controller.dragEntered("B", 5);
        // A drop that brings no image is refused, and the target goes.
        QVERIFY(!controller.dropImages("B", 5, {}, {QUrl("https://example.com/")}));
        QVERIFY(!controller.hasImageDropTarget());
    }

    void dropUploadsAtThePlace() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->loadPosts(true, false));
        SidebarController controller;
        controller.setModel(model.get());
        const int before = int(model->rows().first().posts.size());
        // A position equal to the number of posts is the place after the last, so the image is
        // added at the end of the row.
        QVERIFY(controller.dropImages("A", before, png(), {}));
        QVERIFY(model->isUploadingImages());
        QTRY_VERIFY_WITH_TIMEOUT(!model->isUploadingImages(), 20000);
        QVERIFY2(!model->isError(), qPrintable(model->status()));
        // Read from the backend rather than the model, so it shows that the post was stored. Row A
        // stays one longer for the tests that follow.
        QCOMPARE(f.backendRow("A").size(), before + 1);
    }

    // While finding a post, a place in the list is the same place on the whole board.
    void dropPlacesWhileFinding() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->loadPosts(true, false));
        SidebarController controller;
        controller.setModel(model.get());
        QCOMPARE(controller.boardPosition("A", 1), 1); // nothing typed: as listed
        // Row A begins with posts 1 (an X post), 2 and 3 (articles).
        const int endOfA = int(model->rows().first().posts.size());
        model->setPostFilter(QStringLiteral("news.example")); // posts 2 and 3
        // The filter lists posts 2 and 3, which are at 1 and 2 on the board. A place in the list
        // means "before the post shown there": 0 is before post 2, so 1; 1 is before post 3, so 2.
        QCOMPARE(controller.boardPosition("A", 0), 1);
        QCOMPARE(controller.boardPosition("A", 1), 2);
        // Past the last listed post there is none to stand before, so the place is the end of the
        // whole row, after posts the filter hides.
        QCOMPARE(controller.boardPosition("A", 2), endOfA); // the end of the row
        model->setPostFilter(QStringLiteral("x.com"));
        QCOMPARE(controller.boardPosition("B", 0), 0);
        QCOMPARE(controller.boardPosition("A", 0), 0);
        QCOMPARE(controller.boardPosition("A", 1), endOfA);
    }

    void clicksStartModelWork() {
        // Stored before the model is built, so the posts opened below are assigned to Calum.
        QSettings().setValue(AppModel::settingsPersonKey, QStringLiteral("Calum"));
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->loadPosts(true, false));
        SidebarController controller;
        controller.setModel(model.get());
        QSignalSpy toggles(&controller, &SidebarController::toggleExpansion);

        // A card: selected, assigned to the person, opened; the grid stays as it is.
        controller.openPost("4");
        QCOMPARE(model->selectedPostID(), std::optional<qint64>(4));
        // The assignment is written in the background, so the backend is polled until the name
        // appears.
        QTRY_COMPARE(f.read("/rest/v1/sms?select=users&id=eq.4").first()["users"].toString(),
                     QStringLiteral("calum"));
        QCOMPARE(toggles.count(), 0);
        // An id that isn't a number is ignored: the earlier selection stays.
        controller.openPost("not a post");
        QCOMPARE(model->selectedPostID(), std::optional<qint64>(4));

        // Read summary: prepared, then the grid opens to show it.
        controller.readSummary("2");
        // The request to open the grid comes only after the article has been prepared, so the
        // reader has something to show when it appears.
        QTRY_COMPARE(toggles.count(), 1);
        QCOMPARE(model->readingArticle()->id, qint64(2));

        // Open in the expanded panel already: the button closes it without asking the model.
        model->setIsExpanded(true);
        // The board reloads after the reader opened, with the article assigned to Calum.
        QTRY_VERIFY_WITH_TIMEOUT(model->post(2) && model->post(2)->users &&
                                     model->post(2)->users->contains(QStringLiteral("calum")),
                                 10000);
        // Counted only after the reload has landed, so that a difference afterwards points to the
        // second click.
        const int reads = requests("GET", "plotboard-articles");
        controller.readSummary("2");
        // Checked without waiting: closing needs nothing from the backend, so the signal is
        // emitted within the call.
        QCOMPARE(toggles.count(), 2);
        QTest::qWait(50);
        QCOMPARE(requests("GET", "plotboard-articles"), reads);
        // While expanded, a card click collapses it.
        controller.openPost("1");
        QCOMPARE(toggles.count(), 3);
        // The controller only signals and nothing here is connected to the signal, so the test has
        // to collapse the grid itself. The check that follows shows that the click which collapsed
        // the grid also assigned its post.
        model->setIsExpanded(false);
        QTRY_COMPARE(f.read("/rest/v1/sms?select=users&id=eq.1").first()["users"].toString(),
                     QStringLiteral("calum"));
    }

    void readySavesTheTitleFirst() {
        const auto model = f.model(f.proxy.url());
        TestTask::await(model->refreshStreamSettings());
        QVERIFY(model->streamSettingsLoaded());
        SidebarController controller;
        controller.setModel(model.get());
        // Drops the requests of the first load, so the writes collected below belong to this
        // click.
        f.proxy.clearRequests();
        // The starting state is whatever the backend holds, so the test checks for a flip instead
        // of a fixed value.
        const bool wasReady = model->isStreamReady();
        model->beginStreamTitleEdit();
        // The new title is left unsaved, so the ready button has to store it before it changes the
        // state.
        model->setStreamTitle(QStringLiteral("Episode 43"));
        controller.saveStreamTitleAndToggleReady();
        QTRY_COMPARE(model->isStreamReady(), !wasReady);
        QTRY_VERIFY(!model->isSavingStreamSettings());
        QStringList writes;
        for (const Request& r : f.proxy.requests())
            if (r.method != "GET" && r.path().endsWith("plotboard-settings"))
                writes << QString::fromUtf8(r.body.contains("Episode 43") ? "title" : "ready");
        // Title first and ready last; other writes between them are allowed. On failure the
        // message lists the order seen.
        QVERIFY2(writes.size() >= 2 && writes.first() == u"title" && writes.last() == u"ready",
                 qPrintable(writes.join(u',')));
        // Let the reread that follows a save land before the model goes.
        TestTask::await(model->refreshStreamSettings());
        QTest::qWait(50);
    }
};

// The main function made here creates a GUI application, which the font measurements need. The moc
// include below is required because the class with Q_OBJECT is defined in a source file, not a
// header.
QTEST_MAIN(TestSidebarLogic)
#include "tst_sidebarlogic.moc"
