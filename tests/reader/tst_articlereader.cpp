/*
 * Table-driven checks of three static ArticleReader functions, run without a window or a backend.
 * Each _data function fills a table, and Qt Test calls the slot of the same name once per row,
 * with QFETCH reading that row's columns. One pair covers splitting a summary into paragraphs; the
 * other builds a post from a link and two optional texts and checks the site and title derived
 * from it.
 */
#include "articlereader.h"

#include <QTest>

// What the article reader shows for a post and its summary.
class TestArticleReader : public QObject {
    Q_OBJECT

private slots:
    void summaryParagraphs_data() {
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::newRow("none") << std::optional<QString>() << QStringList();
        QTest::newRow("only white space")
            << std::optional<QString>(QStringLiteral(" \n\t \r\n ")) << QStringList();
        QTest::newRow("one line") << std::optional<QString>(QStringLiteral("One line."))
                                  << QStringList{QStringLiteral("One line.")};
        // Cut at its line feeds, this input has seven pieces; four are empty or blank and must
        // vanish, and the other three lose their outer white space.
        QTest::newRow("blank and indented lines")
            << std::optional<QString>(QStringLiteral("\n  First.\n\n\t Second. \n   \nThird.\n"))
            << QStringList{QStringLiteral("First."), QStringLiteral("Second."),
                           QStringLiteral("Third.")};
        // Five breaks give six paragraphs: \r\n must not leave an empty one between a and b.
        QTest::newRow("every kind of line break")
            << std::optional<QString>(QStringLiteral("a\r\nb\rc\u2028d\u2029e\u0085f"))
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")};
        // Only the ends are trimmed, so collapsing inner runs, as QString::simplified() does,
        // would fail here.
        QTest::newRow("spaces inside a line stay")
            << std::optional<QString>(QStringLiteral("  two  words  "))
            << QStringList{QStringLiteral("two  words")};
    }

    void summaryParagraphs() {
        QFETCH(std::optional<QString>, summary);
        QFETCH(QStringList, paragraphs);
        QCOMPARE(ArticleReader::summaryParagraphs(summary), paragraphs);
    }

    // Plain literals stream in as QString, but the optional columns need the exact type spelled
    // out, because Qt Test asserts that a value's type matches its column.
    void siteAndTitle_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<QString>>("articleTitle");
        QTest::addColumn<std::optional<QString>>("textContent");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("title");
        QTest::newRow("host and title")
            << "https://news.example.com/a" << std::optional<QString>(QStringLiteral("Title"))
            << std::optional<QString>(QStringLiteral("Text")) << "news.example.com"
            << "Title";
        QTest::newRow("no title: the text")
            << "https://news.example.com/a" << std::optional<QString>()
            << std::optional<QString>(QStringLiteral("Text")) << "news.example.com"
            << "Text";
        // A file URL has no host, so the site falls back to the same word as the title.
        QTest::newRow("neither, and no host")
            << "file:///tmp/a" << std::optional<QString>() << std::optional<QString>() << "Article"
            << "Article";
        QTest::newRow("no link") << "" << std::optional<QString>() << std::optional<QString>()
                                 << "Article"
                                 << "Article";
    }

    void siteAndTitle() {
        QFETCH(QString, link);
        QFETCH(std::optional<QString>, articleTitle);
        QFETCH(std::optional<QString>, textContent);
        PlotboardPost post;
        post.destinationURL = QUrl(link);
        post.articleTitle = articleTitle;
        post.textContent = textContent;
        // QTEST compares with the named column of the current row and leaves the function on a
        // mismatch, so the title is checked only once the site matches.
        QTEST(ArticleReader::siteOf(post), "site");
        QTEST(ArticleReader::titleOf(post), "title");
    }
};

QTEST_GUILESS_MAIN(TestArticleReader)
#include "tst_articlereader.moc"
