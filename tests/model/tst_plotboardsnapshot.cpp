/*
 * Checks how a board snapshot names its next new row and how movingPost rearranges posts. A move
 * leaves the snapshot as it was and returns a changed copy, or nothing when it is refused. The
 * helpers build boards from short texts such as A:3, with stored numbers that differ from those a
 * move writes, so that renumbered rows can be told from untouched ones. The expected results are
 * written as layout text, with each row's post ids in order.
 */
#include "boardlayout.h"
#include "filenameorder.h"
#include "plotboardsnapshot.h"

#include <QTest>

// Lets refusedMoves keep an optional post id in a data table column.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

const QString unsorted = PlotboardRow::unsortedID;

PlotboardPost post(qint64 id, const QString& row, qint64 position) {
    PlotboardPost p;
    p.id = id;
    p.destinationURL = QUrl(QStringLiteral("https://example.com/%1").arg(id));
    p.users = QStringLiteral("calum");
    // Unsorted posts have no row label and are placed by location; the others have a label and a
    // row position. Index 1 is stored as location 1.5 or as row position 11, whereas a move writes
    // plain 1.
    if (row == unsorted) {
        p.location = double(position) + 0.5;
    } else {
        p.rowLabel = row;
        p.rowPosition = position + 10; // stored numbers need not be dense
    }
    // Set on each post made here, so that the tests can see a move clear it.
    p.gridSection = QStringLiteral("g%1").arg(id);
    return p;
}

// "A:3" is row A with three posts, ids A*100+1.., a number per row; "Q:0" an empty row.
PlotboardSnapshot board(const QStringList& spec) {
    PlotboardSnapshot snapshot;
    // Ids follow the place of the entry, not its letter: in A:1, C:2 the posts of C are 201 and
    // 202. An empty row also uses up its hundred.
    qint64 base = 100;
    for (const QString& entry : spec) {
        // Takes all before the last colon, so the entry :1 gives a row with an empty id and one
        // post.
        const QString id = entry.section(u':', 0, -2);
        const int count = entry.section(u':', -1).toInt();
        // The description marks rows made by this helper; a row that a move creates has an empty
        // one.
        PlotboardRow row{id, PlotboardRow::defaultTitle(id), QStringLiteral("About ") + id, {}};
        for (int i = 0; i < count; ++i)
            row.posts.append(post(base + i + 1, id, i));
        snapshot.rows.append(row);
        base += 100;
    }
    return snapshot;
}

// The reference points into the snapshot passed in, so that must outlive it. qFatal ends the
// program, which is why no return follows.
const PlotboardRow& rowNamed(const PlotboardSnapshot& snapshot, const QString& id) {
    for (const PlotboardRow& row : snapshot.rows) {
        if (row.id == id)
            return row;
    }
    qFatal("no row %s", qPrintable(id));
}

} // namespace

class TestPlotboardSnapshot : public QObject {
    Q_OBJECT

private slots:
    void collationFollowsTheUserButNeverBytes() {
        // The C locale compares by character code, so it is replaced by en_US; a real user locale
        // such as de_DE is kept.
        QCOMPARE(FileNameOrder::collationLocale(QLocale::c()).name(), QStringLiteral("en_US"));
        QCOMPARE(FileNameOrder::collationLocale(QLocale(QLocale::German, QLocale::Germany)).name(),
                 QStringLiteral("de_DE"));
        QVERIFY(FileNameOrder::lessThan("9", "10"));
        // By character code B (66) would come before a (97); here letters are ordered
        // alphabetically regardless of case.
        QVERIFY(FileNameOrder::lessThan("a", "B"));
        QVERIFY(FileNameOrder::lessThan("Z", "ZA"));
        QVERIFY(FileNameOrder::lessThan("Row 2", "Row 10"));
        QVERIFY(FileNameOrder::compare("b", "B") != 0); // case decides between otherwise equal ids
        QCOMPARE(FileNameOrder::compare("A", "A"), 0);
    }

    void nextEmptyRowID_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("next");
        QTest::newRow("no rows") << QStringList() << "A";
        QTest::newRow("only Unsorted") << QStringList{"_ungrouped:4"} << "A";
        // The new name follows the last row in use and does not fill gaps, so A and C give D and
        // not B.
        QTest::newRow("A and C") << QStringList{"A:1", "C:2", "_ungrouped:0"} << "D";
        QTest::newRow("order of rows does not matter") << QStringList{"C:1", "A:2"} << "D";
        QTest::newRow("Y") << QStringList{"Y:1"} << "Z";
        // Z has no next letter, so an A is appended. Longer names grow in the same way: ZA gives
        // ZAA, and AA gives AAA rather than AB.
        QTest::newRow("Z") << QStringList{"Z:1", "_ungrouped:0"} << "ZA";
        QTest::newRow("ZA") << QStringList{"Z:1", "ZA:1"} << "ZAA";
        QTest::newRow("lower-case a") << QStringList{"a:1"} << "aA";
        QTest::newRow("10") << QStringList{"10:1"} << "10A";
        // The last row is found with numbers compared by value, so 10 comes after 9. Compared as
        // text, 9 would be last and give 9A.
        QTest::newRow("9 and 10 numerically") << QStringList{"10:1", "9:1"} << "10A";
        // B is the last row in this order, so C follows. By character code a would be last and
        // give aA.
        QTest::newRow("a before B") << QStringList{"B:1", "a:1"} << "C";
        QTest::newRow("AB before B") << QStringList{"AB:1", "B:1"} << "C";
        QTest::newRow("b and B") << QStringList{"b:1", "B:1"} << "C";
        // Rows without posts do not count, so the last row in use is A and not Q.
        QTest::newRow("empty Q ignored") << QStringList{"A:1", "Q:0", "_ungrouped:1"} << "B";
        QTest::newRow("only empty rows") << QStringList{"Q:0", "R:0"} << "A";
        QTest::newRow("accented letter") << QStringList{"Ä:1"} << "ÄA";
        // An A with a separate combining accent still steps to B, while the accented letter in the
        // row above gets an A appended.
        QTest::newRow("one grapheme of two scalars") << QStringList{"A\u0301:1"} << "B";
        QTest::newRow("two letters") << QStringList{"AA:1"} << "AAA";
        QTest::newRow("empty id") << QStringList{":1"} << "A";
    }

    void nextEmptyRowID() {
        QFETCH(QStringList, rows);
        QFETCH(QString, next);
        const PlotboardSnapshot snapshot = board(rows);
        QCOMPARE(snapshot.nextEmptyRowID(), next);
        for (const PlotboardRow& row : snapshot.rows) {
            // Only rows with posts are checked, because an empty row may carry the new name and is
            // then reused by a move.
            if (!row.posts.isEmpty())
                QVERIFY(row.id != next);
        }
    }

    void moveWithinARow() {
        const PlotboardSnapshot before = board({"A:3", "B:1", "_ungrouped:2"});
        // The last argument is the id of the post to land before; nullopt, as used below, means
        // the end of the row.
        const auto moved = before.movingPost(103, "A", 101);
        QVERIFY(moved);
        QCOMPARE(TestText::layout(*moved),
                 QStringLiteral("A[103,101,102] B[201] _ungrouped[301,302]"));
        const PlotboardRow& a = rowNamed(*moved, "A");
        // The whole target row is renumbered from 0, not just the moved post: stored positions 10,
        // 11 and 12 become 0, 1 and 2, and gridSection is cleared on each.
        for (qsizetype i = 0; i < a.posts.size(); ++i) {
            QCOMPARE(a.posts[i].rowPosition, i);
            QCOMPARE(a.posts[i].location, 0.0);
            QCOMPARE(a.posts[i].rowLabel, std::optional<QString>("A"));
            QVERIFY(!a.posts[i].gridSection);
        }
        // Rows the move does not touch are unchanged, stored numbers and all.
        QCOMPARE(rowNamed(*moved, "B"), rowNamed(before, "B"));
        QCOMPARE(rowNamed(*moved, unsorted), rowNamed(before, unsorted));

        // Starts again from the original board, which the first move did not change, so 103 is
        // still last before this move.
        const auto toEnd = before.movingPost(101, "A", std::nullopt);
        QCOMPARE(TestText::layout(*toEnd),
                 QStringLiteral("A[102,103,101] B[201] _ungrouped[301,302]"));
    }

    void moveAcrossRows() {
        const PlotboardSnapshot before = board({"A:3", "B:1", "_ungrouped:2"});
        // Post 201 is the only one in B, so row B disappears from the result.
        const auto atEnd = before.movingPost(201, "A", std::nullopt);
        QVERIFY(atEnd);
        QCOMPARE(TestText::layout(*atEnd),
                 QStringLiteral("A[101,102,103,201] _ungrouped[301,302]"));
        const PlotboardPost& movedPost = rowNamed(*atEnd, "A").posts.last();
        QCOMPARE(movedPost.rowPosition, 3); // the former post count of A
        QCOMPARE(movedPost.rowLabel, std::optional<QString>("A"));
        QCOMPARE(movedPost.users, std::optional<QString>("calum")); // other fields stay
        QCOMPARE(rowNamed(*atEnd, "A").title, QStringLiteral("Row A"));
        QCOMPARE(rowNamed(*atEnd, "A").description, QStringLiteral("About A"));

        const auto inFront = before.movingPost(102, "B", 201);
        QCOMPARE(TestText::layout(*inFront),
                 QStringLiteral("A[101,103] B[102,201] _ungrouped[301,302]"));
        // The row the post leaves keeps its stored numbers.
        QCOMPARE(rowNamed(*inFront, "A").posts[1].rowPosition, 12);
        QCOMPARE(rowNamed(*inFront, "B").posts[1].rowPosition, 1);
    }

    void moveIntoANewRow() {
        const PlotboardSnapshot before = board({"A:2", "B:1", "_ungrouped:1"});
        QCOMPARE(before.nextEmptyRowID(), QStringLiteral("C"));
        // C can be a target only because it is the next empty row id; any other unknown row is
        // refused. The new row goes in before Unsorted.
        const auto moved = before.movingPost(101, "C", std::nullopt);
        QVERIFY(moved);
        QCOMPARE(TestText::layout(*moved), QStringLiteral("A[102] B[201] C[101] _ungrouped[301]"));
        const PlotboardRow& created = rowNamed(*moved, "C");
        QCOMPARE(created.title, QStringLiteral("Row C"));
        // A created row gets the default title but no description.
        QCOMPARE(created.description, QString());
        QCOMPARE(created.posts[0].rowPosition, 0);
        QCOMPARE(created.posts[0].rowLabel, std::optional<QString>("C"));

        // Without an Unsorted row the new row goes last.
        const auto noUnsorted = board({"A:2"}).movingPost(101, "B", std::nullopt);
        QCOMPARE(TestText::layout(*noUnsorted), QStringLiteral("A[102] B[101]"));
        // An empty board row of that id is reused in place.
        const auto reused =
            board({"A:2", "B:0", "_ungrouped:0"}).movingPost(101, "B", std::nullopt);
        QCOMPARE(TestText::layout(*reused), QStringLiteral("A[102] B[101] _ungrouped[]"));
    }

    void moveIntoAndOutOfUnsorted() {
        const PlotboardSnapshot before = board({"A:2", "B:1", "_ungrouped:2"});
        const auto in = before.movingPost(102, unsorted, 302);
        QVERIFY(in);
        QCOMPARE(TestText::layout(*in), QStringLiteral("A[101] B[201] _ungrouped[301,102,302]"));
        const PlotboardRow& u = rowNamed(*in, unsorted);
        // In Unsorted the order is kept in location, counted from 0, while the row position is 0
        // for each post and the label is removed.
        for (qsizetype i = 0; i < u.posts.size(); ++i) {
            QVERIFY(!u.posts[i].rowLabel);
            QCOMPARE(u.posts[i].rowPosition, 0);
            QCOMPARE(u.posts[i].location, double(i));
            QVERIFY(!u.posts[i].gridSection);
        }

        const auto lastOfRow = before.movingPost(201, unsorted, std::nullopt);
        QCOMPARE(TestText::layout(*lastOfRow),
                 QStringLiteral("A[101,102] _ungrouped[301,302,201]"));

        const PlotboardSnapshot one = board({"A:1", "_ungrouped:1"});
        // The only Unsorted post moves away, yet the row stays on the board, unlike a lettered row
        // that loses its last post.
        const auto out = one.movingPost(201, "A", 101);
        QCOMPARE(TestText::layout(*out), QStringLiteral("A[201,101] _ungrouped[]"));
        // The post came with location 0.5 from Unsorted; in a lettered row it must go back to 0.
        QCOMPARE(rowNamed(*out, "A").posts[0].location, 0.0);

        // A board without the Unsorted row gets it back, titled, at the end.
        const auto created = board({"A:2"}).movingPost(101, unsorted, std::nullopt);
        QCOMPARE(TestText::layout(*created), QStringLiteral("A[102] _ungrouped[101]"));
        QCOMPARE(rowNamed(*created, unsorted).title, QStringLiteral("Unsorted"));
    }

    void refusedMoves_data() {
        QTest::addColumn<qint64>("postID");
        QTest::addColumn<QString>("to");
        QTest::addColumn<std::optional<qint64>>("before");
        const std::optional<qint64> end;
        QTest::newRow("post not on the board") << qint64(999) << "A" << end;
        QTest::newRow("unknown row") << qint64(101) << "Q" << end;
        // The board in refusedMoves has posts in A and B, so C would be accepted as a new row, but
        // D skips one.
        QTest::newRow("row after the next empty one") << qint64(101) << "D" << end;
        QTest::newRow("differently cased Unsorted") << qint64(101) << "_Ungrouped" << end;
        // The post to land before must already be in the target row: 201 is in B, not in A.
        QTest::newRow("before in another row") << qint64(101) << "A" << std::optional<qint64>(201);
        QTest::newRow("before the moving post") << qint64(101) << "A" << std::optional<qint64>(101);
        // C itself would be allowed, but a new row has no posts, so 102 cannot be found in it.
        QTest::newRow("before in a new row") << qint64(101) << "C" << std::optional<qint64>(102);
        QTest::newRow("before not on the board") << qint64(101) << "B" << std::optional<qint64>(5);
    }

    void refusedMoves() {
        QFETCH(qint64, postID);
        QFETCH(QString, to);
        QFETCH(std::optional<qint64>, before);
        const PlotboardSnapshot snapshot = board({"A:2", "B:1", "_ungrouped:1"});
        QVERIFY(!snapshot.movingPost(postID, to, before));
    }

    void movingThenMovingBackRestoresTheOrder() {
        const PlotboardSnapshot before = board({"A:3", "_ungrouped:0"});
        // B is the next empty row id here, so this move creates the row, and moving the post back
        // empties and removes it again.
        const auto there = before.movingPost(101, "B", std::nullopt);
        QVERIFY(there);
        const auto back = there->movingPost(101, "A", 102);
        QVERIFY(back);
        // Only the order is compared: the moves renumber A from 0, so its stored positions no
        // longer match the original 10, 11 and 12.
        QCOMPARE(TestText::layout(*back), TestText::layout(before));
    }
};

QTEST_GUILESS_MAIN(TestPlotboardSnapshot)
#include "tst_plotboardsnapshot.moc"
