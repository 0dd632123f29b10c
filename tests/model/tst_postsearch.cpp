/*
 * Checks that PostSearch folds text, splits a query into terms and filters the board's rows down
 * to the posts that match. Table-driven tests come in pairs: Qt Test runs the _data slot first,
 * then calls the slot of the same name once per row. The filter tests share one small board of
 * four posts and compare results by post id. The later tests reuse a single PostSearch over
 * several calls, because what it remembers from one query must not distort the next one.
 */
#include "postsearch.h"

#include <QTest>

namespace {

// Leaves the other fields at their defaults, so a post made here matches only through its site
// until the caller adds text.
PlotboardPost post(qint64 id, const QString& url) {
    PlotboardPost p;
    p.id = id;
    p.destinationURL = QUrl(url);
    return p;
}

// An X post assigned to Brix, an article, a bare image in Unsorted.
QList<PlotboardRow> board() {
    // The ids 1 to 4 are unique across both rows, so the expected lists in the tables can name
    // posts by number alone. Changing a word here can alter the expected results further down,
    // even for one-letter queries.
    PlotboardPost live = post(1, QStringLiteral("https://x.com/PlotboardShow/status/11"));
    live.textContent = QStringLiteral("We’re live in ten minutes. Send us your questions!");
    live.users = QStringLiteral("brix");
    PlotboardPost cafe = post(2, QStringLiteral("https://www.news.example.com/a/cafe"));
    cafe.articleTitle = QStringLiteral("Café opens on the pier");
    cafe.articleDescription = QStringLiteral("A new place for breakfast by the sea.");
    cafe.articleAuthors = {QStringLiteral("José Núñez"), QStringLiteral("Ada Byron")};
    PlotboardPost picture = post(3, QStringLiteral("https://cdn.example.com/p/3.png"));
    PlotboardPost tokyo = post(4, QStringLiteral("https://x.com/i/status/44"));
    tokyo.textContent = QStringLiteral("Привет из 東京");
    return {{QStringLiteral("R1"), QStringLiteral("Cold open"), QString(), {live, cafe}},
            {PlotboardRow::unsortedID, QStringLiteral("Unsorted"), QString(), {picture, tokyo}}};
}

// Flattens the rows in board order, so comparing the result with a list checks the order of the
// posts as well as which were found.
QList<qint64> ids(const QList<PlotboardRow>& rows) {
    QList<qint64> found;
    for (const PlotboardRow& row : rows)
        for (const PlotboardPost& p : row.posts)
            found.append(p.id);
    return found;
}

} // namespace

class TestPostSearch : public QObject {
    Q_OBJECT

private slots:
    void fold_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("case") << "LAUNCH Day"
                              << "launch day";
        QTest::newRow("accents") << "Café Ärger Núñez"
                                 << "cafe arger nunez";
        QTest::newRow("full-width forms") << "ＣＡＦＥ"
                                          << "cafe";
        QTest::newRow("ligature") << "ﬁle"
                                  << "file";
        // Here the accent is a separate code point, U+0301, after a plain e. It must fold to the
        // same text as the single character é in the accents row.
        QTest::newRow("combining mark typed apart") << "cafe\u0301"
                                                    << "cafe";
        QTest::newRow("non-Latin kept") << "Привет 東京"
                                        << "привет 東京";
        QTest::newRow("empty") << ""
                               << "";
    }

    void fold() {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(PostSearch::fold(text), folded);
    }

    // Terms come back already folded, and runs of spaces, tabs and newlines count as one
    // separator. A query of nothing but white space gives an empty list, not a list with an empty
    // term.
    void terms() {
        QCOMPARE(PostSearch::terms(u"  Launch \t DAY\n"),
                 QStringList({QStringLiteral("launch"), QStringLiteral("day")}));
        QVERIFY(PostSearch::terms(u" \t\n ").isEmpty());
    }

    void filter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("found");
        QTest::newRow("post text, any case") << "LIVE" << QList<qint64>{1};
        QTest::newRow("article title without its accent") << "cafe" << QList<qint64>{2};
        QTest::newRow("every word, from several fields") << "café PIER sea" << QList<qint64>{2};
        // The first word is only in post 2 and the second only in post 1. A post has to contain
        // both words itself.
        QTest::newRow("words from different posts find none") << "cafe brix" << QList<qint64>{};
        QTest::newRow("an author") << "nunez" << QList<qint64>{2};
        QTest::newRow("the site, without www") << "news.example" << QList<qint64>{2};
        QTest::newRow("sites of two rows") << "example.com" << QList<qint64>{2, 3};
        QTest::newRow("an X post's account") << "plotboardshow" << QList<qint64>{1};
        QTest::newRow("the host it is assigned to") << "Brix" << QList<qint64>{1};
        QTest::newRow("typographic apostrophe as typed") << "we’re" << QList<qint64>{1};
        // Posts 1 and 4 both have "status" in the path of their address, so a search over the full
        // URL would find them.
        QTest::newRow("the rest of an address is not searched") << "status" << QList<qint64>{};
        QTest::newRow("words in other scripts") << "ПРИВЕТ 東京" << QList<qint64>{4};
        // Post 3 has the site cdn.example.com and the text of post 4 starts with "Привет". If
        // their texts were joined without a separator, this query would match across the seam.
        QTest::newRow("no word reaches from one post into the next")
            << "comпривет" << QList<qint64>{};
        // Post 1 has the user "brix" and the site x.com, which would read "brixx.com" if the two
        // fields were run together.
        QTest::newRow("nor from one field into the next") << "brixx.com" << QList<qint64>{};
        QTest::newRow("nothing") << "zzz" << QList<qint64>{};
        QTest::newRow("a very long query") << QString(100000, QLatin1Char('a')) << QList<qint64>{};
    }

    void filter() {
        QFETCH(QString, query);
        QFETCH(QList<qint64>, found);
        PostSearch search;
        const QList<PlotboardRow> rows = board();
        const QList<PlotboardRow> shown = search.filter(rows, PostSearch::terms(query));
        // Fixes the order too. The loop below only shows that the rows returned are not empty and
        // come from the board.
        QCOMPARE(ids(shown), found);
        // Rows keep their order and titles; a row with nothing found is left out.
        for (const PlotboardRow& row : shown) {
            QVERIFY(!row.posts.isEmpty());
            QVERIFY(std::any_of(rows.begin(), rows.end(), [&](const PlotboardRow& r) {
                return r.id == row.id && r.title == row.title;
            }));
        }
    }

    // Typing on: each keystroke's result is what a fresh search finds, whether the new words
    // narrow the last ones (looked for among what they found) or not; rows keep their order.
    void typingOn_data() {
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<QList<QList<qint64>>>("found");
        // Post 1 matches "e" through its text but drops out at "ex", while posts 2 and 3 stay
        // because of "example". Post 4 has no Latin e; the similar letter in its text is Cyrillic.
        QTest::newRow("narrowing word by word")
            << QStringList{"e", "ex", "exa", "example", "example cafe"}
            << QList<QList<qint64>>{{1, 2, 3}, {2, 3}, {2, 3}, {2, 3}, {2}};
        // The result has to grow again here: "c" is in x.com, so posts 1 and 4 return although
        // "ca" had excluded them.
        QTest::newRow("deleting widens again") << QStringList{"cafe", "caf", "ca", "c"}
                                               << QList<QList<qint64>>{{2}, {2}, {2}, {1, 2, 3, 4}};
        // The middle query finds nothing, yet "pier" alone must find post 2. Searching only among
        // the previous, empty result would miss it.
        QTest::newRow("a new word apart from the old")
            << QStringList{"live", "live pier", "pier"} << QList<QList<qint64>>{{1}, {}, {2}};
        QTest::newRow("an old word split in two")
            << QStringList{"plotboardshow", "plot show", "plot"}
            << QList<QList<qint64>>{{1}, {1}, {1}};
        // The "z" is found in the folded author name "nunez". The last query has no terms and
        // brings back the whole board.
        QTest::newRow("nothing, then something")
            << QStringList{"zzz", "zz", "z", ""} << QList<QList<qint64>>{{}, {}, {2}, {1, 2, 3, 4}};
    }

    void typingOn() {
        QFETCH(QStringList, queries);
        QFETCH(QList<QList<qint64>>, found);
        // One object serves the whole sequence, so each query runs with whatever the earlier ones
        // left in it.
        PostSearch search;
        const QList<PlotboardRow> rows = board();
        for (qsizetype i = 0; i < queries.size(); ++i) {
            const QStringList terms = PostSearch::terms(queries.at(i));
            const QList<PlotboardRow> shown = search.filter(rows, terms);
            QCOMPARE(ids(shown), found.at(i));
            // Compares complete rows with those from a new PostSearch, so a difference in a title
            // or another row field fails as well, not only a wrong id.
            QCOMPARE(shown, PostSearch().filter(rows, terms));
        }
    }

    // A row shown in part keeps everything but the posts not found: its id, texts and place.
    void keepsTheRowsOwnFields() {
        QList<PlotboardRow> rows = board();
        rows[0].description = QStringLiteral("First things");
        rows[0].order = 2;
        const QList<PlotboardRow> shown = PostSearch().filter(rows, PostSearch::terms(u"pier"));
        QCOMPARE(shown.size(), 1);
        PlotboardRow expected = rows[0];
        // Only the second post of the row contains "pier", so the expected row is a full copy with
        // its posts cut down to that one.
        expected.posts = {rows[0].posts[1]};
        QCOMPARE(shown[0], expected);
    }

    // No words: the very rows given. An edited post is found by its new text, not its old one.
    void followsTheBoard() {
        PostSearch search;
        QList<PlotboardRow> rows = board();
        // QList is implicitly shared, so this holds only if the result uses the same data block as
        // the input. An equal but rebuilt list would fail.
        QVERIFY(search.filter(rows, {}).isSharedWith(rows));
        QCOMPARE(ids(search.filter(rows, PostSearch::terms(u"questions"))), QList<qint64>{1});
        // Changes the post in place and then repeats the same query. A result remembered by its
        // terms alone would still give post 1.
        rows[0].posts[0].textContent = QStringLiteral("Doors open at eight");
        QCOMPARE(ids(search.filter(rows, PostSearch::terms(u"questions"))), QList<qint64>{});
        QCOMPARE(ids(search.filter(rows, PostSearch::terms(u"doors"))), QList<qint64>{1});
        // Takes posts 1 and 2 off the board, so "example" now finds only post 3, although post 2
        // matched it before.
        rows.removeFirst();
        QCOMPARE(ids(search.filter(rows, PostSearch::terms(u"example"))), QList<qint64>{3});
        QVERIFY(search.filter({}, PostSearch::terms(u"example")).isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPostSearch)
#include "tst_postsearch.moc"
