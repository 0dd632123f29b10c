/*
 * Holds the board's JSON reader against the record decoding: for answers that are accepted, both
 * must give the same values, and refused answers must give the listed error. decodePosts returns a
 * Posts object whose rows are compact, so a full record or a content document is obtained by
 * handing a row back to the same object. The post tests decode one input along both paths and
 * compare member by member. The refusal table sends each input to one of three decoders, and the
 * last test checks a large answer.
 */
#include "boardanswers.h"
#include "decodingerror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The board's answers read with simdjson: the same records and the same errors as the row
// records' own decoding, for well-formed, malformed, hostile and oversized input.
class TestBoardAnswers : public QObject {
    Q_OBJECT

    static QString errorOf(const std::function<void()>& decode) {
        // Only DecodingError is turned into text; another exception escapes and fails the test. A
        // decoder that accepts bad input gives "no error", which then shows in the mismatch.
        try {
            decode();
        } catch (const DecodingError& error) {
            return error.detail();
        }
        return QStringLiteral("no error");
    }

    static bool isText(const std::optional<QString>& type) {
        // Case is ignored, so TeXt counts as text, and a row without a type does not.
        return type && type->compare(u"text", Qt::CaseInsensitive) == 0;
    }

    static std::optional<QString> text(QByteArrayView utf8) {
        // A null view means that the member is missing, while an empty view that is not null means
        // an empty string. Testing isEmpty instead would turn an empty text into a missing one.
        return utf8.isNull() ? std::nullopt : std::optional<QString>(QString::fromUtf8(utf8));
    }

    static void compare(const PostContentView& got, const PostContent& expected) {
        QCOMPARE(text(got.imageSource), expected.imageSource);
        QCOMPARE(text(got.tweetLink), expected.tweetLink);
        QCOMPARE(text(got.articleLink), expected.articleLink);
        QCOMPARE(text(got.textContent), expected.textContent);
    }

private slots:
    void postsAgreeWithTheRecordDecoding() {
        // The content column is JSON inside a JSON string, hence the doubled escaping. The rows
        // cover an id above 2^53 with unknown members, explicit nulls with a position written as
        // 4.0, a text post that is not JSON, a known member of the wrong type, and a text post
        // with braces and outer spaces.
        const QByteArray json =
            "["
            "{\"id\":9007199254740993,\"content\":\"{\\\"tweet-link\\\":\\\"https://x.com/a/status/"
            "1\\\",\\\"image-src\\\":\\\"https://i.example.com/"
            "\\u00e9.png\\\",\\\"text_content\\\":\\\" hi "
            "\\\"}\",\"location\":2.5,\"row_label\":\"A\",\"row_position\":3,\"users\":\"brix\","
            "\"grid_section\":\"top\",\"type\":\"tweet\",\"extra\":[1,{\"deep\":true}]},"
            "{\"id\":-2,\"content\":null,\"location\":-7,\"row_label\":null,\"row_position\":4.0,"
            "\"users\":null,\"grid_section\":null,\"type\":null},"
            "{\"id\":3,\"content\":\"not json {\",\"type\":\"text\"},"
            "{\"id\":4,\"content\":\"{\\\"image-src\\\":5}\"},"
            "{\"id\":5,\"content\":\" spoken {words} \",\"type\":\"TeXt\"}"
            "]";
        const BoardAnswers::Posts posts = BoardAnswers::decodePosts(json);
        const QList<BoardAnswers::PostRow>& rows = posts.rows;
        const QList<SMSRow> expected = JsonReader::decodeArray<SMSRow>(json);
        // The sizes must agree first, because the loop indexes the expected list with the
        // positions of the other.
        QCOMPARE(rows.size(), expected.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The compact row is expanded through the Posts object it came from.
            const SMSRow a = posts.row(rows[i]);
            const SMSRow& b = expected[i];
            QCOMPARE(a.id, b.id);
            // A text post keeps its text; the others only whether there was content.
            if (b.type && b.type->compare(u"text", Qt::CaseInsensitive) == 0)
                QCOMPARE(a.content, b.content);
            else
                QCOMPARE(a.content.has_value(), b.content.has_value());
            QCOMPARE(a.location, b.location);
            QCOMPARE(a.rowLabel, b.rowLabel);
            QCOMPARE(a.rowPosition, b.rowPosition);
            QCOMPARE(a.users, b.users);
            QCOMPARE(a.gridSection, b.gridSection);
            QCOMPARE(a.type, b.type);
            // The content document, read once, is what reading the column's text gives.
            const auto content =
                b.content && !isText(b.type) ? PostContent::decode(*b.content) : std::nullopt;
            // This member is the parsed document, not the column's text. For a text post it must
            // be empty, even though the expanded row above still gives the text back.
            QCOMPARE(rows[i].content.has_value(), content.has_value());
            if (content)
                compare(posts.content(*rows[i].content), *content);
        }
        // A double would round this value, 2^53 + 1, down to 9007199254740992, so reading ids
        // through floating point would be caught here.
        QCOMPARE(rows[0].id, Q_INT64_C(9007199254740993)); // exact beyond 2^53
        QCOMPARE(posts.row(rows[4]).content, std::optional<QString>(" spoken {words} "));
        QCOMPARE(text(posts.content(*rows[0].content).imageSource),
                 std::optional<QString>(QStringLiteral("https://i.example.com/é.png")));
    }

    // Content documents of every shape, each as a post's content in an answer: read straight from
    // the answer or parsed in full, the same members come out as reading the column's text gives.
    void contentDocuments_data() {
        QTest::addColumn<QString>("document");
        QTest::newRow("plain") << R"({"tweet-link":"https://x.com/a/status/1","image-src":"i"})";
        QTest::newRow("empty object") << "{}";
        QTest::newRow("null member") << R"({"image-src":null,"article-link":"a"})";
        // An empty string must come out as a present but empty text, and not as if the member were
        // missing.
        QTest::newRow("empty text") << R"({"text_content":""})";
        QTest::newRow("unknown members") << R"({"x":"y","n":null,"article-link":"a"})";
        // Compare with "known member a number" below: here the number sits in a member that is not
        // read, there in one that should be a string.
        QTest::newRow("unknown number") << R"({"x":5,"article-link":"a"})";
        QTest::newRow("spaces") << R"({ "article-link" : "a" })";
        QTest::newRow("escapes in a text") << R"({"text_content":"say "hi"
é \ \/"})";
        QTest::newRow("escaped key") << R"({"image-src":"i"})";
        // The case names no winner itself: the expected value is computed by PostContent::decode,
        // so both readers must settle duplicate names in the same way.
        QTest::newRow("named twice") << R"({"image-src":"first","image-src":"last"})";
        QTest::newRow("twice, first wrong") << R"({"image-src":1,"image-src":"last"})";
        QTest::newRow("known member a number") << R"({"image-src":5})";
        QTest::newRow("known member an object") << R"({"tweet-link":{"a":"b"}})";
        QTest::newRow("not an object") << R"(["image-src","i"])";
        // The object is cut off before its closing brace, although its one member is complete.
        QTest::newRow("not JSON") << R"({"image-src":"i")";
        // The object itself is complete, so a reader that stopped at the closing brace would miss
        // the text after it.
        QTest::newRow("trailing text") << R"({"image-src":"i"} x)";
        QTest::newRow("unicode") << R"({"text_content":"Grüße – 日本 😀"})";
        QTest::newRow("plain text") << "hello";
    }

    void contentDocuments() {
        QFETCH(QString, document);
        // The document goes in as a plain string and QJsonDocument adds the outer escaping. The
        // type must not be text, because a text post's content is not read as a document.
        QJsonObject row{{"id", 1}, {"content", document}, {"type", "tweet"}};
        const QByteArray json = QJsonDocument(QJsonArray{row}).toJson(QJsonDocument::Compact);
        const BoardAnswers::Posts posts = BoardAnswers::decodePosts(json);
        QCOMPARE(posts.rows.size(), 1);
        const std::optional<PostContent> expected = PostContent::decode(document);
        // Whether there is a document at all is compared first, since dereferencing an empty
        // optional is undefined.
        QCOMPARE(posts.rows[0].content.has_value(), expected.has_value());
        if (expected)
            compare(posts.content(*posts.rows[0].content), *expected);
    }

    void otherAnswers() {
        const auto metadata = BoardAnswers::decodeMetadata(
            R"([{"row_label":"A","metadata":{"title":"T","description":"D","more":1}},)"
            R"({"row_label":"B","metadata":{"title":"","description":"","order":3}}])");
        QCOMPARE(metadata.size(), 2);
        // A missing order stays nullopt instead of becoming 0, which would be a real place among
        // the rows. In the second record the integer 3 is read as a double.
        QCOMPARE(metadata[0].metadata.order, std::nullopt);
        QCOMPARE(metadata[1].metadata.order, std::optional<double>(3));
        QCOMPARE(metadata[0].rowLabel, QStringLiteral("A"));
        QCOMPARE(metadata[0].metadata.title, QStringLiteral("T"));
        QCOMPARE(metadata[0].metadata.description, QStringLiteral("D"));
        const auto articles = BoardAnswers::decodeArticles(
            R"([{"id":"aaaaaaaa-0000-0000-0000-000000000001","url":"u","canonical_url":null,"title":"t","image_url":"i","description":null,"authors":["Ada",""]}])");
        QCOMPARE(articles.size(), 1);
        QCOMPARE(articles[0].id, QUuid("aaaaaaaa-0000-0000-0000-000000000001"));
        QCOMPARE(articles[0].canonicalURL, std::nullopt);
        QCOMPARE(articles[0].imageURL, std::optional<QString>("i"));
        // The empty author is kept at this stage; the decoder reports the array as it was sent.
        QCOMPARE(articles[0].authors, QStringList({"Ada", ""}));
    }

    void refusals_data() {
        QTest::addColumn<int>("answer"); // 0 posts, 1 metadata, 2 articles
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        // A marker, not the full message: refusals() accepts any error that begins with "not valid
        // JSON" for these cases.
        const QString notJson = QStringLiteral("not JSON");
        QTest::newRow("empty") << 0 << QByteArray() << notJson;
        QTest::newRow("truncated") << 0 << QByteArray(R"([{"id":1)") << notJson;
        QTest::newRow("trailing garbage") << 0 << QByteArray("[] x") << notJson;
        QTest::newRow("invalid UTF-8")
            << 0 << QByteArray("[{\"id\":1,\"users\":\"\xff\xfe\"}]") << notJson;
        // The first element of the outer array is an array where an object is due, so the type
        // error is reported before the depth matters. The same nesting inside an unused member has
        // to be read through and ends as a JSON error.
        QTest::newRow("deep nesting") << 0 << QByteArray(20000, '[') + QByteArray(20000, ']')
                                      << QStringLiteral("expected a JSON object.");
        // The text is 10 bytes long, and the explicit length of 11 takes in the NUL. Without a
        // length, QByteArray would stop at the NUL and hold valid JSON.
        QTest::newRow("NUL in the text") << 0 << QByteArray("[{\"id\":1}]\0", 11) << notJson;
        QTest::newRow("broken number") << 0 << QByteArray(R"([{"id":12abc}])") << notJson;
        QTest::newRow("broken null") << 0 << QByteArray(R"([{"id":1,"content":nul}])") << notJson;
        // JSON has no \x escape, so the outer string is already broken and the whole answer is
        // refused. That differs from a content string that is well formed but holds no valid
        // document, which leaves the row in place.
        QTest::newRow("broken escape in the content")
            << 0 << QByteArray(R"([{"id":1,"content":"{\x}"}])") << notJson;
        QTest::newRow("broken escape in a text post")
            << 0 << QByteArray(R"([{"id":1,"content":"a\q","type":"text"}])") << notJson;
        QTest::newRow("array closed twice") << 0 << QByteArray(R"([{"id":1}]])") << notJson;
        // JSON allows no comma after the last element, even though the row before it is complete.
        QTest::newRow("comma before the end") << 0 << QByteArray(R"([{"id":1},])") << notJson;
        // Members the board does not use are read through too.
        QTest::newRow("unused member: deep nesting")
            << 0
            << QByteArray(R"([{"id":1,"x":)") + QByteArray(20000, '[') + QByteArray(20000, ']') +
                   "}]"
            << notJson;
        // tru, a missing colon and \q all sit inside properly closed brackets, so a reader that
        // only matched brackets to skip the member would accept them.
        QTest::newRow("unused member: broken literal")
            << 0 << QByteArray(R"([{"id":1,"x":tru}])") << notJson;
        QTest::newRow("unused member: missing colon")
            << 0 << QByteArray(R"([{"id":1,"x":{"a" 1}}])") << notJson;
        QTest::newRow("unused member: broken escape")
            << 0 << QByteArray(R"([{"id":1,"x":{"a\q":1}}])") << notJson;
        QTest::newRow("object, not array")
            << 0 << QByteArray(R"({"id":1})") << QStringLiteral("expected a JSON array.");
        QTest::newRow("element not an object")
            << 0 << QByteArray("[1]") << QStringLiteral("expected a JSON object.");
        QTest::newRow("id missing")
            << 0 << QByteArray(R"([{"content":"x"}])") << QStringLiteral("“id” is missing.");
        // A null id is reported as having the wrong type, unlike an absent one, which is reported
        // as missing.
        QTest::newRow("id null") << 0 << QByteArray(R"([{"id":null}])")
                                 << QStringLiteral("“id” is not a 64-bit integer.");
        QTest::newRow("id a fraction") << 0 << QByteArray(R"([{"id":1.5}])")
                                       << QStringLiteral("“id” is not a 64-bit integer.");
        // This is 2^63, one more than the largest signed 64-bit integer, 9223372036854775807. It
        // must be refused, not wrapped round or rounded.
        QTest::newRow("id beyond 64 bits") << 0 << QByteArray(R"([{"id":9223372036854775808}])")
                                           << QStringLiteral("“id” is not a 64-bit integer.");
        QTest::newRow("id as text") << 0 << QByteArray(R"([{"id":"1"}])")
                                    << QStringLiteral("“id” is not a 64-bit integer.");
        QTest::newRow("content a number") << 0 << QByteArray(R"([{"id":1,"content":5}])")
                                          << QStringLiteral("“content” is not a string.");
        QTest::newRow("location text") << 0 << QByteArray(R"([{"id":1,"location":"2"}])")
                                       << QStringLiteral("“location” is not a number.");
        // What counts is the value and not the decimal point: 4.0 is accepted as a position in the
        // first test, 0.5 is not.
        QTest::newRow("row_position a fraction")
            << 0 << QByteArray(R"([{"id":1,"row_position":0.5}])")
            << QStringLiteral("“row_position” is not a 64-bit integer.");
        // The first row is good, but no partial result is given: one wrong member in a later row
        // refuses the whole answer.
        QTest::newRow("one bad row fails all")
            << 0 << QByteArray(R"([{"id":1},{"id":2,"users":[]}])")
            << QStringLiteral("“users” is not a string.");
        QTest::newRow("metadata missing") << 1 << QByteArray(R"([{"row_label":"A"}])")
                                          << QStringLiteral("“metadata” is missing.");
        QTest::newRow("metadata a string")
            << 1 << QByteArray(R"([{"row_label":"A","metadata":"x"}])")
            << QStringLiteral("“metadata” is not an object.");
        // The message names the inner member alone, without the metadata object around it.
        QTest::newRow("metadata without title")
            << 1 << QByteArray(R"([{"row_label":"A","metadata":{"description":""}}])")
            << QStringLiteral("“title” is missing.");
        QTest::newRow("row order not a number")
            << 1
            << QByteArray(
                   R"([{"row_label":"A","metadata":{"title":"","description":"","order":"1"}}])")
            << QStringLiteral("“order” is not a number.");
        QTest::newRow("article id not a UUID")
            << 2 << QByteArray(R"([{"id":"x","url":"u","authors":[]}])")
            << QStringLiteral("“id” is not a UUID.");
        QTest::newRow("authors null")
            << 2
            << QByteArray(
                   R"([{"id":"aaaaaaaa-0000-0000-0000-000000000001","url":"u","authors":null}])")
            << QStringLiteral("“authors” is not an array of strings.");
        // One wrong element gives the same message as a value that is no array at all, so the
        // error does not say which element was wrong.
        QTest::newRow("authors with a number")
            << 2
            << QByteArray(
                   R"([{"id":"aaaaaaaa-0000-0000-0000-000000000001","url":"u","authors":["a",1]}])")
            << QStringLiteral("“authors” is not an array of strings.");
    }

    void refusals() {
        QFETCH(int, answer);
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        // The decoded values are dropped, as only the exception matters here.
        const QString got = errorOf([&] {
            if (answer == 0)
                BoardAnswers::decodePosts(json);
            else if (answer == 1)
                BoardAnswers::decodeMetadata(json);
            else
                BoardAnswers::decodeArticles(json);
        });
        // For syntax errors only the beginning is fixed, so the details behind it may differ from
        // case to case. Errors about types and missing members must match in full.
        if (error == u"not JSON")
            QVERIFY2(got.startsWith(u"not valid JSON"), qPrintable(got));
        else
            QCOMPARE(got, error);
    }

    // A large answer: 5,000 posts with long texts and escapes (10 MB), read whole and exactly.
    void oversizedAnswer() {
        QByteArray json = "[";
        // Three escapes end each text: a line feed, a quote and é. They take 10 bytes in the JSON
        // and become 3 characters, so 2,010 bytes decode to 2,003 characters.
        const QByteArray text = QByteArray(2000, 'x') + "\\n\\\"\\u00e9";
        for (int i = 0; i < 5000; ++i) {
            if (i)
                json += ',';
            // Ids run from 0 to 4999, so the last id also shows that no row was lost or doubled.
            json += "{\"id\":" + QByteArray::number(i) + ",\"users\":\"" + text + "\"}";
        }
        json += ']';
        const BoardAnswers::Posts posts = BoardAnswers::decodePosts(json);
        QCOMPARE(posts.rows.size(), 5000);
        QCOMPARE(posts.rows.last().id, 4999);
        // The last row is the one to check, because a slip in any position on the way would show
        // up there.
        QCOMPARE(posts.row(posts.rows.last()).users, QString(2000, u'x') + QStringLiteral("\n\"é"));
        QVERIFY(!posts.rows.last().content);
    }
};

QTEST_GUILESS_MAIN(TestBoardAnswers)
#include "tst_boardanswers.moc"
