/*
 * Pins down how stored rows and articles become posts, and how posts and row metadata become an
 * ordered snapshot. The steps build on each other: articles are filed under reduced addresses,
 * makePost finds a row's article through that index, and makeSnapshot groups finished posts into
 * rows. Small helpers build the records, so a case shows only the values it is about. Whole boards
 * are compared as one line such as "A[1] B[2] _ungrouped[]", which gives each row's label and its
 * post ids in order.
 */
#include "boardassembly.h"
#include "boardlayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const QUrl textSite(QStringLiteral("https://text.example.com"));

SMSRow row(qint64 id, const QJsonObject& content, const char* type = nullptr) {
    SMSRow r;
    r.id = id;
    // The content is kept as JSON text, the form in which a row stores it, so makePost has to
    // parse it.
    r.content = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
    if (type)
        r.type = QString::fromUtf8(type);
    return r;
}

PlotboardArticleRow article(const char* id, const char* url, const char* canonical,
                            const char* image, const char* title) {
    // The values follow the record's member order, in which the title comes before the image,
    // unlike in this helper's parameters. The description and authors are the same for each
    // article and carry extra blanks on purpose, to show what gets trimmed.
    return {QUuid(QString::fromLatin1(id)),
            QString::fromUtf8(url),
            canonical ? std::optional<QString>(QString::fromUtf8(canonical)) : std::nullopt,
            QString::fromUtf8(title),
            image ? std::optional<QString>(QString::fromUtf8(image)) : std::nullopt,
            QStringLiteral("  About it.  "),
            {QStringLiteral(" Ada "), QString(), QStringLiteral("  "), QStringLiteral("Grace")}};
}

PlotboardPost post(qint64 id, const char* label, qint64 position, double location) {
    PlotboardPost p;
    p.id = id;
    p.destinationURL = QUrl(QStringLiteral("https://e.com/%1").arg(id));
    p.imageURL = QUrl(QStringLiteral("https://img.example.com/%1.png").arg(id));
    // A null label leaves the member unset, which is a different input from a blank label such as
    // "   ".
    if (label)
        p.rowLabel = QString::fromUtf8(label);
    p.rowPosition = position;
    p.location = location;
    return p;
}

} // namespace

class TestBoardAssembly : public QObject {
    Q_OBJECT

private slots:
    void articleURLKey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("everything reduced") << "http://WWW.Example.COM/News/Story/?utm=1#top"
                                            << "https://example.com/News/Story";
        QTest::newRow("two trailing slashes") << "https://example.com/a//"
                                              << "https://example.com/a";
        QTest::newRow("root path") << "https://example.com/"
                                   << "https://example.com";
        QTest::newRow("surrounding space") << "  https://example.com/a \n"
                                           << "https://example.com/a";
        QTest::newRow("www only at the start") << "https://news.www.example.com/a"
                                               << "https://news.www.example.com/a";
        QTest::newRow("www once") << "https://www.www.example.com/a"
                                  << "https://www.example.com/a";
        QTest::newRow("port and user kept") << "http://u@example.com:8080/a/"
                                            << "https://u@example.com:8080/a";
        QTest::newRow("encoding kept") << "https://example.com/a%20b/"
                                       << "https://example.com/a%20b";
        // Text that is not a URL comes back with its outer spaces, although they are trimmed from
        // a real address.
        QTest::newRow("not a URL kept whole") << "  not a url  "
                                              << "  not a url  ";
        // %zz is not a valid percent escape, so the text is returned unchanged instead of being
        // repaired or emptied.
        QTest::newRow("broken escape kept") << "https://example.com/%zz"
                                            << "https://example.com/%zz";
        QTest::newRow("empty") << ""
                               << "";
        // The host is compared in its ASCII form, so the Unicode and the encoded spelling of one
        // host give the same key.
        QTest::newRow("unicode host") << "https://www.bücher.example/a/"
                                      << "https://xn--bcher-kva.example/a";
    }

    void articleURLKey() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(BoardAssembly::articleURLKey(text), key);
    }

    void articleURLKeyNeverFailsOnHostileText() {
        // Very long input, control characters, an unclosed IPv6 bracket, bytes that are not valid
        // UTF-8 and bare separators. The key itself is not compared, only that the call returns
        // and its result stays bounded.
        const QStringList hostile = {QString(100000, u'/'),
                                     QStringLiteral("https://") + QString(50000, u'a'),
                                     QStringLiteral("\x01\x02://\x7f"),
                                     QStringLiteral("https://[::1"),
                                     QString::fromUtf8("https://exa\xed\xa0\x80mple.com"),
                                     QStringLiteral("::::::"),
                                     QStringLiteral("#?#?")};
        for (const QString& text : hostile) {
            const QString key = BoardAssembly::articleURLKey(text);
            // A key may be a little longer than its text, for instance when http becomes https;
            // the 16 extra characters leave room for that.
            QVERIFY(key.size() <= text.size() + 16);
        }
    }

    void newestArticleWinsItsKeys() {
        const QList<PlotboardArticleRow> articles = {
            article("11111111-1111-1111-1111-111111111111", "https://e.com/a?x=1",
                    "https://e.com/canon", nullptr, "new"),
            article("22222222-2222-2222-2222-222222222222", "http://www.e.com/other",
                    "https://e.com/canon/", nullptr, "old"),
        };
        const BoardAssembly::ArticleIndex index = BoardAssembly::makeArticleIndex(articles);
        QCOMPARE(index.value("https://e.com/canon").title, std::optional<QString>("new"));
        QCOMPARE(index.value("https://e.com/a").title, std::optional<QString>("new"));
        QCOMPARE(index.value("https://e.com/other").title, std::optional<QString>("old"));
    }

    void rowToPost() {
        const BoardAssembly::ArticleIndex index = BoardAssembly::makeArticleIndex(
            {article("11111111-1111-1111-1111-111111111111", "https://news.example.com/story",
                     nullptr, "  https://img.example.com/article.jpg  ", "  Title  ")});

        // The X link opens, but the article matched through article-link supplies the rest.
        const auto both = BoardAssembly::makePost(
            row(1, {{"tweet-link", "https://x.com/a/status/1"},
                    {"article-link", "  http://www.news.example.com/story/  "},
                    {"image-src", "https://img.example.com/own.png"},
                    {"text_content", "  Said it \n"}}),
            index, textSite);
        QVERIFY(both);
        QCOMPARE(both->destinationURL, QUrl("https://x.com/a/status/1"));
        // The article's image is preferred to the row's own own.png, and the blanks around its
        // address are removed.
        QCOMPARE(both->imageURL, QUrl("https://img.example.com/article.jpg"));
        QCOMPARE(both->articleTitle, std::optional<QString>("Title"));
        QCOMPARE(both->articleDescription, std::optional<QString>("About it."));
        // Of the four stored authors, the empty and the blank one are dropped and " Ada " is
        // trimmed.
        QCOMPARE(both->articleAuthors, QStringList({"Ada", "Grace"}));
        QCOMPARE(both->textContent, std::optional<QString>("Said it"));
        QCOMPARE(both->articleID, QUuid("11111111-1111-1111-1111-111111111111"));

        // Plain text: the article-text page, no image, trimmed text; the label kept as stored.
        SMSRow text;
        text.id = 42;
        // For a text post the content is the text itself and not JSON. The type is written with a
        // capital here, which must make no difference.
        text.content = QStringLiteral("  word \n");
        text.type = QStringLiteral("Text");
        text.rowLabel = QStringLiteral(" B ");
        const auto plain = BoardAssembly::makePost(text, index, textSite);
        QVERIFY(plain);
        QCOMPARE(plain->destinationURL, QUrl("https://text.example.com/text/42"));
        QVERIFY(!plain->imageURL);
        QCOMPARE(plain->textContent, std::optional<QString>("word"));
        // The label is passed on with its blanks; makeSnapshot trims it when it groups posts.
        QCOMPARE(plain->rowLabel, std::optional<QString>(" B "));
        QVERIFY(plain->articleAuthors.isEmpty());

        // An image-only post opens its image.
        const auto image = BoardAssembly::makePost(
            row(3, {{"image-src", "https://img.example.com/u.png"}}, "user-media"), index,
            textSite);
        QVERIFY(image);
        // With no link at all, the image serves as both the picture and the destination.
        QCOMPARE(image->destinationURL, QUrl("https://img.example.com/u.png"));
        // The row gave neither location nor position, and both count as 0.
        QCOMPARE(image->location, 0.0);
        QCOMPARE(image->rowPosition, 0);
    }

    void rowsLeftOffTheBoard_data() {
        QTest::addColumn<QString>("content");
        // These rows have no type, so bare words do not make a text post of them.
        QTest::newRow("no destination") << "{\"text_content\":\"only words\"}";
        // The article index is empty in this test, so the link finds no article to supply an
        // image, and the row's own image is a path without scheme or host.
        QTest::newRow("image without scheme")
            << "{\"article-link\":\"https://e.com/nomatch\",\"image-src\":\"/media/a.png\"}";
        QTest::newRow("no image") << "{\"tweet-link\":\"https://x.com/a/status/1\"}";
        QTest::newRow("destination not a URL")
            << "{\"tweet-link\":\"not a url\",\"image-src\":\"https://i.e/a.png\"}";
        QTest::newRow("not JSON") << "hello";
        QTest::newRow("JSON array") << "[]";
        // The image address is usable, yet the number in tweet-link is enough to leave the row
        // off.
        QTest::newRow("member of wrong type")
            << "{\"tweet-link\":5,\"image-src\":\"https://i.e/a.png\"}";
    }

    void rowsLeftOffTheBoard() {
        QFETCH(QString, content);
        SMSRow r;
        r.id = 9;
        r.content = content;
        QVERIFY(!BoardAssembly::makePost(r, {}, textSite));
        // Absent content is tried after each case as well; it must give no post, just as unusable
        // content does.
        r.content.reset();
        QVERIFY(!BoardAssembly::makePost(r, {}, textSite));
    }

    void snapshotOrder() {
        // Labels B, a, 10 and 9 give rows 9, 10, a, B, then Unsorted; labels are trimmed.
        const QList<PlotboardPost> posts = {
            post(1, "B", 0, 0),   post(2, " a ", 0, 0),   post(3, "10", 0, 0), post(4, "9", 0, 0),
            post(5, "   ", 0, 3), post(6, nullptr, 0, 1), post(7, " B ", 1, 0)};
        const PlotboardSnapshot snapshot = BoardAssembly::makeSnapshot(posts, {});
        // Numeric labels sort by value, so 9 comes before 10, and letters sort without regard to
        // case, so a comes before B. Post 7 joins post 1 because " B " is trimmed. Posts 5 and 6,
        // with a blank and a missing label, share the last row, where location 1 puts 6 before 5.
        QCOMPARE(TestText::layout(snapshot),
                 QStringLiteral("9[4] 10[3] a[2] B[1,7] _ungrouped[6,5]"));
        // Trimming serves the grouping only: post 7 keeps its label as stored.
        QCOMPARE(snapshot.rows[3].posts[1].rowLabel, std::optional<QString>(" B "));
        QCOMPARE(snapshot.rows[0].title, QStringLiteral("Row 9"));
        QCOMPARE(snapshot.rows.last().title, QStringLiteral("Unsorted"));
    }

    void postsByPositionThenLocationThenId() {
        const QList<PlotboardPost> posts = {post(1, "A", 2, 0), post(2, "A", 0, 5.0),
                                            post(3, "A", 0, 1.0), post(5, "A", 0, 1.0),
                                            post(4, "A", 0, 1.0)};
        // Post 1 comes last for its position 2. Among the posts at position 0, location 1.0 puts
        // 3, 4 and 5 before post 2 at 5.0. Those three tie, so their ids decide, although 5 was
        // given before 4.
        QCOMPARE(TestText::layout(BoardAssembly::makeSnapshot(posts, {})),
                 QStringLiteral("A[3,4,5,2,1] _ungrouped[]"));
    }

    void metadataTitles() {
        // Covers padded text, a second record for A that must lose to the first, a blank title
        // that falls back to "Row B" while its description is still used, a title for the unsorted
        // row, and a record for Z, which has neither posts nor an order.
        const QList<ArchiveRowMetadataRecord> metadata = {
            {"A", {"  Openers  ", "  First things.  "}},
            {"A", {"Ignored", "Second record for A"}},
            {"B", {"   ", "Blank title"}},
            {"_ungrouped", {"Inbox", ""}},
            {"Z", {"No posts", ""}},
        };
        const PlotboardSnapshot snapshot =
            BoardAssembly::makeSnapshot({post(1, "A", 0, 0), post(2, "B", 0, 0)}, metadata);
        QCOMPARE(TestText::layout(snapshot), QStringLiteral("A[1] B[2] _ungrouped[]"));
        QCOMPARE(snapshot.rows[0].title, QStringLiteral("Openers"));
        QCOMPARE(snapshot.rows[0].description, QStringLiteral("First things."));
        QCOMPARE(snapshot.rows[1].title, QStringLiteral("Row B"));
        QCOMPARE(snapshot.rows[1].description, QStringLiteral("Blank title"));
        QCOMPARE(snapshot.rows[2].title, QStringLiteral("Inbox"));
        // Even an empty board has one row, the unsorted one.
        QCOMPARE(BoardAssembly::makeSnapshot({}, {}).rows.size(), 1);
    }

    void rowOrderFromMetadata_data() {
        QTest::addColumn<QList<ArchiveRowMetadataRecord>>("metadata");
        QTest::addColumn<QString>("layout");
        // Within this function the name hides the helper that builds an SMSRow.
        const auto row = [](const char* name, QList<ArchiveRowMetadataRecord> metadata,
                            const char* layout) {
            QTest::newRow(name) << metadata << QString::fromLatin1(layout);
        };
        row("no order keeps label order", {{"B", {"Bee", "", std::nullopt}}},
            "A[1] B[2] C[3] _ungrouped[]");
        // An order of 0 counts as an order: C comes first, then A with 1, and B, which has none,
        // follows them.
        row("ordered rows first, the rest by label", {{"C", {"", "", 0}}, {"A", {"", "", 1}}},
            "C[3] A[1] B[2] _ungrouped[]");
        // C and B tie at 1, so their labels decide. A has no order and comes after both, although
        // its label sorts first.
        row("equal orders fall back to labels", {{"C", {"", "", 1}}, {"B", {"", "", 1}}},
            "B[2] C[3] A[1] _ungrouped[]");
        row("fractional and negative orders",
            {{"A", {"", "", 2.5}}, {"B", {"", "", -1}}, {"C", {"", "", 2}}},
            "B[2] C[3] A[1] _ungrouped[]");
        // An order is what creates a row without posts: news has one and appears between A and the
        // rest. In the next case the record has only a title, and no row is made.
        row("a made row without posts stays, in its place",
            {{"news", {"News", "", 1}}, {"A", {"", "", 0}}}, "A[1] news[] B[2] C[3] _ungrouped[]");
        row("metadata without order makes no row", {{"gone", {"Gone", "", std::nullopt}}},
            "A[1] B[2] C[3] _ungrouped[]");
        // By its number, -5 would put this row first; the unsorted row is exempt from ordering.
        row("an order on Unsorted keeps it last", {{"_ungrouped", {"", "", -5}}},
            "A[1] B[2] C[3] _ungrouped[]");
    }

    void rowOrderFromMetadata() {
        QFETCH(QList<ArchiveRowMetadataRecord>, metadata);
        QFETCH(QString, layout);
        // The same three posts are used for each case, so differences between the layouts come
        // from the metadata alone.
        const PlotboardSnapshot snapshot = BoardAssembly::makeSnapshot(
            {post(1, "A", 0, 0), post(2, "B", 0, 0), post(3, "C", 0, 0)}, metadata);
        QCOMPARE(TestText::layout(snapshot), layout);
    }

    void madeRowKeepsItsTitle() {
        const PlotboardSnapshot snapshot =
            BoardAssembly::makeSnapshot({}, {{"news", {" News ", "Today", 0}}});
        // The made row and the unsorted row, which is there even with no posts at all.
        QCOMPARE(snapshot.rows.size(), 2);
        QCOMPARE(snapshot.rows[0].title, QStringLiteral("News"));
        QCOMPARE(snapshot.rows[0].description, QStringLiteral("Today"));
        // The order is carried into the snapshot's row, and 0 stays distinct from having no order.
        QCOMPARE(snapshot.rows[0].order, std::optional<double>(0));
        QVERIFY(snapshot.rows[0].posts.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBoardAssembly)
#include "tst_boardassembly.moc"
