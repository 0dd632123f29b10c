/*
 * Checks the grid's band, line, column, badge and duplicate-link decisions on small boards built
 * in memory by the helpers post and row. Qt Test pairs slots by name: a slot ending in _data fills
 * a table, and its partner runs once for each row of it, reading the columns with QFETCH. Bands
 * come out of GridLineModel::bands and are either compared as a compact string or cut into lines
 * of cards. One slot instead keeps a live GridLineModel across reloads, so the order of its steps
 * matters: every expectation there builds on the bands and columns set before it.
 */
#include "duplicatelink.h"
#include "gridcontroller.h"
#include "gridlinemodel.h"
#include "postlistmodel.h"
#include "postsearch.h"
#include "sidebarformat.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

// Test tables hold their cells by meta type, which is how addColumn and QFETCH pass these two
// types from a _data slot to its test.
Q_DECLARE_METATYPE(QList<PlotboardRow>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Without a link the post gets an X address made from its id, so posts with different ids never
// share a link by accident. Position and location stay 0 unless a test is about placement.
PlotboardPost post(qint64 id, QString link = {}, qint64 rowPosition = 0, double location = 0) {
    PlotboardPost p;
    p.id = id;
    p.destinationURL =
        QUrl(link.isEmpty() ? QStringLiteral("https://x.com/show/status/%1").arg(id) : link);
    p.rowPosition = rowPosition;
    p.location = location;
    return p;
}

// An empty title falls back to the default for the id. The order is left unset here; a test that
// wants a row made in the app sets it afterwards, which is what keeps such a row on the grid
// without posts.
PlotboardRow row(const QString& id, QList<PlotboardPost> posts, const QString& title = {}) {
    return PlotboardRow{
        id, title.isEmpty() ? PlotboardRow::defaultTitle(id) : title, {}, std::move(posts)};
}

// Writes each band as label, a star when shaded, a colon and the post count, parted by spaces: a
// shaded A with two posts and a plain C with one give "A*:2 C:1".
QString layout(const QList<GridBand>& bands) {
    QStringList parts;
    for (const GridBand& band : bands)
        parts << QStringLiteral("%1%2:%3")
                     .arg(band.label, band.isAlternate ? QStringLiteral("*") : QString())
                     .arg(band.posts.size());
    return parts.join(u' ');
}

} // namespace

// The expanded grid's decisions kept outside QML: which bands it shows, where an added post
// goes, how many columns fit, the grid's badge and the duplicate-link check.
class TestGridLogic : public QObject {
    Q_OBJECT

private slots:
    void bands_data() {
        QTest::addColumn<QList<PlotboardRow>>("rows");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("expected"); // label, * when shaded, post count
        // B is empty, so it is left out and takes no turn in the shading: A is shaded, C plain,
        // Unsorted shaded. In edit mode the new row takes a turn too, which leaves Unsorted plain.
        // Its label is D, after C, even though B is free of posts.
        const QList<PlotboardRow> board = {row("A", {post(1), post(2)}), row("B", {}),
                                           row("C", {post(3)}),
                                           row(PlotboardRow::unsortedID, {post(4)})};
        QTest::newRow("rows without posts are left out") << board << false << "A*:2 C:1 —*:1";
        QTest::newRow("edit mode adds a new row before Unsorted")
            << board << true << "A*:2 C:1 D*:0 —:1";
        QTest::newRow("Unsorted shown when empty")
            << QList<PlotboardRow>{row("A", {post(1)}), row(PlotboardRow::unsortedID, {})} << false
            << "A*:1 —:0";
        QTest::newRow("only Unsorted")
            << QList<PlotboardRow>{row(PlotboardRow::unsortedID, {post(4)})} << false << "—*:1";
        QTest::newRow("nothing") << QList<PlotboardRow>{} << false << "";
        // Both rows have an order, but only this one is empty: the order keeps it as a band with a
        // count of 0. Its label comes out empty while C keeps its own, hence the bare ":0" in the
        // expected text.
        PlotboardRow made = row("guests", {}, QStringLiteral("Guests"));
        made.order = 1;
        PlotboardRow ordered = row("C", {post(3)});
        ordered.order = 0;
        QTest::newRow("a row made in the app stays without posts, its label unsaid")
            << QList<PlotboardRow>{ordered, made, row(PlotboardRow::unsortedID, {})} << false
            << "C*:1 :0 —*:0";
    }

    // What a band offers in edit mode: a row's own controls (up only below the first, down
    // only above the last), the new row's band, and Unsorted with neither.
    void bandControls() {
        // The made row has no posts, yet it counts as the last real row: B may move down past it,
        // and it may only move up. The new row's band below it does not give it a way down, and
        // takes the letter C because A and B are in use.
        PlotboardRow made = row("guests", {}, QStringLiteral("Guests"));
        made.order = 2;
        const QList<PlotboardRow> board = {row("A", {post(1)}), row("B", {post(2)}), made,
                                           row(PlotboardRow::unsortedID, {post(4)})};
        QStringList flags;
        for (const GridBand& band : GridLineModel::bands(board, true))
            flags << QStringLiteral("%1:%2%3%4%5")
                         .arg(band.sectionID, band.isRow ? "r" : "", band.isNewRow ? "n" : "",
                              band.canMoveUp ? "u" : "", band.canMoveDown ? "d" : "");
        QCOMPARE(flags.join(u' '), QStringLiteral("A:rd B:rud guests:ru C:n _ungrouped:"));
    }

    void bands() {
        QFETCH(QList<PlotboardRow>, rows);
        QFETCH(bool, editing);
        QFETCH(QString, expected);
        QCOMPARE(layout(GridLineModel::bands(rows, editing)), expected);
    }

    // While a post is being found the bands are what was found: a row or Unsorted without a
    // match is left out, a row made in the app keeps its unsaid label, and a post added at a
    // band's end still goes past every post of its row, shown or not.
    void bandsOfWhatWasFound() {
        // Posts 1 and 3 match "news" and post 2 does not, though post 2 holds the row's largest
        // position, 9. That makes the append position tell the two sources apart: 9 + 1 = 10 from
        // the whole row, but 4 + 1 = 5 from the posts found.
        PlotboardRow made =
            row("guests",
                {post(1, QStringLiteral("https://news.example.com/a"), 0), post(2, {}, 9),
                 post(3, QStringLiteral("https://news.example.com/b"), 4)},
                QStringLiteral("Guests"));
        made.order = 0;
        const QList<PlotboardRow> board = {made, row("B", {post(4)}),
                                           row(PlotboardRow::unsortedID, {post(5, {}, 0, 3)})};
        PostSearch search;
        const QList<PlotboardRow> shown = search.filter(board, PostSearch::terms(u"news"));
        // The filtered rows decide what is shown, and the whole board, passed second, supplies the
        // positions.
        const QList<GridBand> bands = GridLineModel::bands(shown, board, false);
        QCOMPARE(layout(bands), QStringLiteral("*:2"));
        QCOMPARE(bands.first().appendPosition, 10);
        // With nothing filtered out, passing the board twice must give the same bands as the
        // shorter call.
        QCOMPARE(GridLineModel::bands(board, board, false), GridLineModel::bands(board, false));
    }

    void appendPosition_data() {
        QTest::addColumn<QString>("sectionID");
        QTest::addColumn<QList<PlotboardPost>>("posts");
        QTest::addColumn<qint64>("expected");
        // The largest position, 4, belongs to the middle post, so taking the last post's position
        // would give 2 instead of 5.
        QTest::newRow("after the largest position")
            << "A" << QList<PlotboardPost>{post(1, {}, 0), post(2, {}, 4), post(3, {}, 1)}
            << qint64(5);
        QTest::newRow("empty band") << "A" << QList<PlotboardPost>{} << qint64(0);
        QTest::newRow("Unsorted: the largest location, rounded down, plus one")
            << PlotboardRow::unsortedID
            << QList<PlotboardPost>{post(1, {}, 0, 2.7), post(2, {}, 0, 5.2)} << qint64(6);
        QTest::newRow("Unsorted empty")
            << PlotboardRow::unsortedID << QList<PlotboardPost>{} << qint64(0);
        // A location this large does not fit a qint64, and converting it directly would be
        // undefined in C++. The expected value shows it held to 9e15 before one is added.
        QTest::newRow("Unsorted with a huge location")
            << PlotboardRow::unsortedID << QList<PlotboardPost>{post(1, {}, 0, 1e300)}
            << qint64(9e15 + 1);
        // Rounding goes down, not towards zero: -3.5 becomes -4, and one more is -3. Cutting off
        // the fraction would give -2.
        QTest::newRow("Unsorted below zero")
            << PlotboardRow::unsortedID << QList<PlotboardPost>{post(1, {}, 0, -3.5)} << qint64(-3);
    }

    void appendPosition() {
        QFETCH(QString, sectionID);
        QFETCH(QList<PlotboardPost>, posts);
        QFETCH(qint64, expected);
        QCOMPARE(GridLineModel::appendPosition(sectionID, posts), expected);
    }

    // Lines of cards: the posts then the "+" card, `columns` to a line; a past show's band has
    // no "+" card, and no line when it has no posts.
    void lines_data() {
        QTest::addColumn<int>("posts");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("expected"); // first post:count(+) per line
        // The "+" card takes a place like a post, so three posts make four cards and need two
        // lines of three. The second line then starts at index 3 with no posts of its own, written
        // "3:0+".
        QTest::newRow("three and + in two lines of three") << 3 << 3 << false << "0:3 3:0+";
        QTest::newRow("two and + in one line of three") << 2 << 3 << false << "0:2+";
        QTest::newRow("empty band: + alone") << 0 << 5 << false << "0:0+";
        QTest::newRow("one column") << 2 << 1 << false << "0:1 1:1 2:0+";
        QTest::newRow("no columns counts as one") << 1 << 0 << false << "0:1 1:0+";
        QTest::newRow("read-only: three fill one line of three") << 3 << 3 << true << "0:3";
        QTest::newRow("read-only: four in two lines") << 4 << 3 << true << "0:3 3:1";
        QTest::newRow("read-only and empty: no line") << 0 << 3 << true << "";
    }

    void lines() {
        QFETCH(int, posts);
        QFETCH(int, columns);
        QFETCH(bool, readOnly);
        QFETCH(QString, expected);
        QList<PlotboardPost> list;
        // Ids start at 1 while firstPost is an index from 0, so a line written "3:1" holds the
        // post with id 4.
        for (int i = 0; i < posts; ++i)
            list << post(i + 1);
        QStringList parts;
        GridBand band{
            QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("Row A"), {}, list, true, 0};
        band.isReadOnly = readOnly;
        const QList<GridLine> lines = GridLineModel::lines({band}, columns);
        for (const GridLine& line : lines) {
            // There is a single band here, so the line count each line carries must equal the
            // number of all lines returned.
            QCOMPARE(line.lineCount, int(lines.size()));
            parts << QStringLiteral("%1:%2%3")
                         .arg(line.firstPost)
                         .arg(line.posts.size())
                         .arg(line.hasAddCard ? QStringLiteral("+") : QString());
        }
        QCOMPARE(parts.join(u' '), expected);
    }

    // A reload keeps the lines that did not change as they are (their cards are not rebuilt); a
    // line whose posts changed updates its own; new column counts regroup in place.
    void reloadsUpdateInPlace() {
        GridLineModel model;
        // The tester watches the model through every change below and reports a broken row count,
        // index or signal order as a failure of this test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setColumns(2);
        const QList<PlotboardRow> before = {row("A", {post(1), post(2), post(3)}),
                                            row("B", {post(4)}), row("C", {post(5)}),
                                            row(PlotboardRow::unsortedID, {})};
        model.setBands(GridLineModel::bands(before, false));
        // A has three posts and a "+" card, which fill two lines of two; B, C and the empty
        // Unsorted take one line each.
        QCOMPARE(model.rowCount(), 2 + 1 + 1 + 1);
        auto postsOf = [&](int line) {
            return model.data(model.index(line), GridLineModel::PostsRole).value<PostListModel*>();
        };
        PostListModel* c = postsOf(3);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy cReset(c, &QAbstractItemModel::modelReset);
        QSignalSpy cChanged(c, &QAbstractItemModel::dataChanged);

        // Post 4 moves from B to the end of A; B empties and leaves; C is untouched.
        const QList<PlotboardRow> after = {row("A", {post(1), post(2), post(3), post(4)}),
                                           row("B", {}), row("C", {post(5)}),
                                           row(PlotboardRow::unsortedID, {})};
        model.setBands(GridLineModel::bands(after, false));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.rowCount(), 3 + 1 + 1);
        QCOMPARE(model.firstLineOf(QStringLiteral("C")), 3);
        QCOMPARE(postsOf(3), c);
        QCOMPARE(cReset.count(), 0);
        QCOMPARE(cChanged.count(), 0);
        // C was the third band and shaded; with B gone it is the second and plain. The line's own
        // shading therefore changes while its post model stays silent.
        QCOMPARE(model.data(model.index(3), GridLineModel::IsAlternateRole).toBool(), false);
        QCOMPARE(model.data(model.index(2), GridLineModel::HasAddCardRole).toBool(), true);

        // Wider: A fits in one line and its "+" card in a second.
        model.setColumns(4);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.rowCount(), 2 + 1 + 1);
        QCOMPARE(model.firstLineOf(QStringLiteral("_ungrouped")), 3);
    }

    void columns_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("postSize");
        QTest::addColumn<int>("expected");
        QTest::newRow("320 in 1000") << 1000.0 << 320.0 << 3;
        QTest::newRow("180 in 1000") << 1000.0 << 180.0 << 5;
        // Four cards of 240 take 960, and the line needs 30 beyond that: 990 is just enough for
        // four, and 989 drops to three.
        QTest::newRow("exactly four of 240") << 990.0 << 240.0 << 4;
        QTest::newRow("one short of four") << 989.0 << 240.0 << 3;
        // A width too small for one card, or zero, still gives one column, never none.
        QTest::newRow("narrower than one card") << 100.0 << 320.0 << 1;
        QTest::newRow("no width") << 0.0 << 320.0 << 1;
    }

    void columns() {
        QFETCH(double, width);
        QFETCH(double, postSize);
        QFETCH(int, expected);
        QCOMPARE(GridController::columns(width, postSize), expected);
    }

    void gridBadgeText_data() {
        QTest::addColumn<QString>("users");
        QTest::addColumn<QString>("badge");
        // Empty pieces between commas are dropped before the blanks are trimmed. So ",," leaves no
        // gap here, while a piece made of blanks survives the dropping and is then trimmed to an
        // empty entry in the next case.
        QTest::newRow("blanks around, commas between") << " brix ,, calum "
                                                       << "BRIX, CALUM";
        QTest::newRow("a piece of blanks stays empty") << "brix,  ,calum"
                                                       << "BRIX, , CALUM";
        QTest::newRow("line breaks are not trimmed") << "brix\n"
                                                     << "BRIX\n";
        QTest::newRow("tabs are") << "\tbrix\t"
                                  << "BRIX";
        QTest::newRow("empty") << ""
                               << "";
    }

    void gridBadgeText() {
        QFETCH(QString, users);
        QFETCH(QString, badge);
        QCOMPARE(SidebarFormat::gridBadgeText(users), badge);
    }

    void duplicateLinks_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<QString>>("row");
        // X posts match by status number: the other account name, the www, the photo part, the
        // query and the blanks around the link do not matter.
        QTest::newRow("the same X post by another address")
            << " https://www.x.com/someone/status/11/photo/1?s=20 " << std::optional<QString>("A");
        // For an article the scheme, the case of the host, www, a trailing slash, the query and
        // the fragment are all ignored; the path still has to agree, as the "/other" case shows.
        QTest::newRow("the same article, www and trailing slash")
            << "http://WWW.news.example.com/story/?utm=1#top" << std::optional<QString>("B");
        QTest::newRow("another X post")
            << "https://x.com/someone/status/12" << std::optional<QString>();
        QTest::newRow("another article")
            << "https://news.example.com/other" << std::optional<QString>();
        QTest::newRow("not a link") << "hello" << std::optional<QString>();
        QTest::newRow("empty") << "" << std::optional<QString>();
    }

    void duplicateLinks() {
        QFETCH(QString, link);
        QFETCH(std::optional<QString>, row);
        // QFETCH has declared a local variable named row, which hides the helper function, so the
        // helper is reached as ::row.
        const QList<PlotboardRow> rows = {
            ::row("A", {post(11, QStringLiteral("https://x.com/show/status/11"))}),
            ::row("B", {post(2, QStringLiteral("https://news.example.com/story"))})};
        // The result is reduced to the row's id, or to an empty optional when no row holds the
        // link, so that a missing match differs from a row with an empty id.
        const auto found = DuplicateLink::rowHolding(rows, link);
        QCOMPARE(found ? std::optional<QString>(found->id) : std::nullopt, row);
    }
};

QTEST_MAIN(TestGridLogic)
#include "tst_gridlogic.moc"
