/*
 * Starts one server for the whole run, fills it with a small board and sends it HTTP requests,
 * comparing status, headers and often the exact bytes of the answer. The helpers get() and write()
 * add the key headers and default to the app's key; requests that need odd headers go straight
 * through RawHttp. Qt Test runs the slots in the order they are declared against the same
 * database, so what one slot leaves behind is seen by the next. Slots that change rows therefore
 * put them back, or leave changes the later ones do not depend on.
 */
#include "rawhttp.h"
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The REST interface over real HTTP, answered as PostgREST answers the same requests.
class TestRestApi : public QObject {
    Q_OBJECT

    ServerProcess m_server;

    // The same key goes into both headers because the server refuses a bearer token that differs
    // from the apikey, as apiKey() shows.
    Headers keyHeaders(const QByteArray& key) const {
        return {{"apikey", key}, {"Authorization", "Bearer " + key}};
    }

    // An empty key stands for the app's key, so this cannot send a request without a key; apiKey()
    // calls RawHttp directly for that.
    RawResponse get(const QByteArray& target, const QByteArray& key = {}) {
        return RawHttp::send(m_server.url(), "GET", target,
                             keyHeaders(key.isEmpty() ? m_server.anonKey() : key));
    }

    // Used for POST, PATCH and DELETE alike. The default asks for no rows back, so a test that
    // compares returned rows has to pass "return=representation". As in get(), an empty key means
    // the app's key; tests that need more rights pass the service key.
    RawResponse write(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                      const QByteArray& prefer = "return=minimal", const QByteArray& key = {}) {
        Headers headers = keyHeaders(key.isEmpty() ? m_server.anonKey() : key);
        headers << QPair<QByteArray, QByteArray>("Content-Type", "application/json")
                << QPair<QByteArray, QByteArray>("Prefer", prefer);
        return RawHttp::send(m_server.url(), method, target, headers, body);
    }

    // Takes the "code" member out of an error document. A body that is not a JSON object, or one
    // without that member, gives an empty array, so comparing with a real code then fails.
    QByteArray code(const RawResponse& response) {
        return QJsonDocument::fromJson(response.body).object().value("code").toString().toUtf8();
    }

private slots:
    // Runs once before the other slots, and a failed check here keeps them from running. The ids,
    // nulls and odd texts are chosen for reads_data(): posts 2 and 3 share a row label, 2 and 5
    // have no location, 6 and 7 differ just in spaces against plus signs, and the last id is
    // larger than a double can hold exactly.
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        // The fixture board, written with the service key as the ingestion endpoint would.
        const QByteArray posts =
            "["
            "{\"id\":1,\"content\":\"tweet\",\"location\":2.5,\"row_label\":null,\"row_position\":"
            "null,\"users\":\"brix\",\"type\":\"tweet\"},"
            "{\"id\":2,\"content\":\"second\",\"location\":null,\"row_label\":\"A\",\"row_"
            "position\":1,\"users\":null,\"type\":null},"
            "{\"id\":3,\"content\":\"a,b(c)\",\"location\":0,\"row_label\":\"A\",\"row_position\":"
            "0,\"users\":null,\"type\":null},"
            "{\"id\":4,\"content\":\"archived\",\"location\":1,\"row_label\":null,\"row_position\":"
            "null,\"users\":null,\"type\":null},"
            "{\"id\":5,\"content\":\"say "
            "\\\"hi\\\"\",\"location\":null,\"row_label\":\"B\",\"row_position\":0,\"users\":"
            "\"calum\",\"type\":\"text\"},"
            "{\"id\":6,\"content\":\"C  "
            "news\",\"location\":-1,\"row_label\":null,\"row_position\":null,\"users\":null,"
            "\"type\":null},"
            "{\"id\":7,\"content\":\"C++news\",\"location\":3,\"row_label\":null,\"row_position\":"
            "null,\"users\":null,\"type\":null},"
            "{\"id\":9007199254740993,\"content\":\"big\",\"location\":4,\"row_label\":null,\"row_"
            "position\":null,\"users\":null,\"type\":null}"
            "]";
        // The service key is needed, since the app's key may not insert posts
        // (settingsPostAndConflict() checks that refusal).
        QCOMPARE(
            write("POST", "/rest/v1/sms", posts, "return=minimal", m_server.serviceKey()).status,
            201);
        // Post 4 is archived by a write of its own: the objects of one insert must have the same
        // keys, so "archived_at" on that object alone would have the whole insert refused.
        QCOMPARE(write("PATCH", "/rest/v1/sms?id=eq.4", R"({"archived_at":"2026-12-01T10:00:00Z"})",
                       "return=minimal", m_server.serviceKey())
                     .status,
                 204);
        // The article's id is given, not generated, so that the uuid reads and the refused delete
        // in adReadRefusals_data() can name it.
        const RawResponse article = write(
            "POST", "/rest/v1/plotboard-articles?select=id",
            R"({"id":"8d3c1f3e-2a4b-4c5d-9e6f-7a8b9c0d1e2f","url":"https://e.com/a","authors":["Ada","Grace"]})",
            "return=representation", m_server.serviceKey());
        QCOMPARE(article.status, 201);
        // With "select=id" the representation holds that column alone, although the insert set
        // three.
        QCOMPARE(article.body, QByteArray(R"([{"id":"8d3c1f3e-2a4b-4c5d-9e6f-7a8b9c0d1e2f"}])"));
        // The read with id 1 is the row that the PATCH cases of adReadRefusals_data() try to
        // change. Choosing the id takes the service key; the app's key is refused it.
        QCOMPARE(
            write("POST", "/rest/v1/ad_read_content",
                  "{\"id\":1,\"company\":\"RUZI\",\"content\":\"Socks.\",\"color\":\"#F97316\"}",
                  "return=minimal", m_server.serviceKey())
                .status,
            201);
    }

    // Each row is a target, the status and the exact body. An empty body means that reads() leaves
    // the body unchecked, which the refusals at the end use; a successful read without rows is
    // "[]", so the two cannot be confused.
    void reads_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Turns the literals into the column types declared above, since QFETCH needs the stored
        // type to match the one it asks for.
        const auto row = [](const char* name, const char* target, int status, const char* body) {
            QTest::newRow(name) << QByteArray(target) << status << QByteArray(body);
        };
        // The members come in the order of the select list, row_label before id, and the bodies
        // are compared as bytes, so another order fails.
        row("select order", "/rest/v1/sms?select=row_label,id&id=in.(2,3)&order=id.asc", 200,
            R"([{"row_label":"A","id":2},{"row_label":"A","id":3}])");
        // Seven of the eight posts remain; post 4 is the one with an archived_at.
        row("archived left out", "/rest/v1/sms?select=id&archived_at=is.null&order=id.asc", 200,
            R"([{"id":1},{"id":2},{"id":3},{"id":5},{"id":6},{"id":7},{"id":9007199254740993}])");
        row("is.not_null", "/rest/v1/sms?select=id&archived_at=is.not_null", 200, R"([{"id":4}])");
        // For eq everything after the first dot is the value, so the comma and parentheses need no
        // quoting and match the content of post 3.
        row("eq keeps commas and parentheses", "/rest/v1/sms?select=id&content=eq.a,b(c)", 200,
            R"([{"id":3}])");
        // In a query a plain plus decodes to a space, so "C++news" becomes "C", two spaces and
        // "news". That is the content of post 6, not of post 7.
        row("plus is a space", "/rest/v1/sms?select=id&content=eq.C++news", 200, R"([{"id":6}])");
        // Encoded plus signs survive the decoding, and the same text now finds post 7.
        row("%2B is a plus", "/rest/v1/sms?select=id&content=eq.C%2B%2Bnews", 200, R"([{"id":7}])");
        // Decoded, the list is ("a,b(c)","say \"hi\""). The quotes keep the comma and parentheses
        // inside the first item, and the backslashes keep the inner quotes in the second, so posts
        // 3 and 5 match.
        row("in with quoted items",
            "/rest/v1/"
            "sms?select=id&content=in.(%22a,b(c)%22,%22say%20%5C%22hi%5C%22%22)&order=id.asc",
            200, R"([{"id":3},{"id":5}])");
        // Posts without a row label are left out as well: in SQL a comparison with null is not
        // true. Posts 2 and 3 have label A, so just post 5 with label B is left.
        row("neq", "/rest/v1/sms?select=id&row_label=neq.A&order=id", 200, R"([{"id":5}])");
        // The filters leave posts 1 (2.5), 2 (null), 3 (0) and 5 (null). Ascending gives 0, 2.5
        // and then the nulls, and the second term, id, settles the order of the two nulls.
        row("asc puts nulls last",
            "/rest/v1/sms?select=id&archived_at=is.null&id=lt.6&order=location.asc,id", 200,
            R"([{"id":3},{"id":1},{"id":2},{"id":5}])");
        // The same four posts with the default turned round: nulls 2 and 5 come first, then 2.5
        // and 0.
        row("desc puts nulls first",
            "/rest/v1/sms?select=id&archived_at=is.null&id=lt.6&order=location.desc,id", 200,
            R"([{"id":2},{"id":5},{"id":1},{"id":3}])");
        // The nulls are moved to the front of an ascending order, and "id.desc" puts 5 before 2
        // among them.
        row("asc nullsfirst",
            "/rest/v1/"
            "sms?select=id&archived_at=is.null&id=lt.6&order=location.asc.nullsfirst,id.desc",
            200, R"([{"id":5},{"id":2},{"id":3},{"id":1}])");
        // Here 2.5 and 0 come first and the nulls last, so a direction and a place for nulls can
        // be combined freely.
        row("desc nullslast",
            "/rest/v1/sms?select=id&archived_at=is.null&id=lt.6&order=location.desc.nullslast,id",
            200, R"([{"id":1},{"id":3},{"id":2},{"id":5}])");
        // The limit applies after the ordering, so the two highest ids are returned.
        row("limit", "/rest/v1/sms?select=id&order=id.desc&limit=2", 200,
            R"([{"id":9007199254740993},{"id":7}])");
        row("nothing matches", "/rest/v1/sms?select=id&id=eq.999", 200, "[]");
        // An empty list is valid and matches no row; it is not answered as a malformed filter.
        row("empty in", "/rest/v1/sms?select=id&id=in.()", 200, "[]");
        // This id is 2 to the power 53 plus 1. Passed through a double it would come back as
        // 9007199254740992, so both the filter and the JSON output have to keep it as an integer.
        row("64-bit id exact", "/rest/v1/sms?select=id,content&id=eq.9007199254740993", 200,
            R"([{"id":9007199254740993,"content":"big"}])");
        row("nulls and doubles", "/rest/v1/sms?select=location,users,type&id=in.(1,2)&order=id",
            200,
            R"([{"location":2.5,"users":"brix","type":"tweet"},{"location":null,"users":null,"type":null}])");
        // The filter is written in capitals and still finds the article, whose id comes back in
        // small letters. The authors are returned as a JSON array and the title that was not set
        // as null.
        row("uuid any case",
            "/rest/v1/"
            "plotboard-articles?select=id,authors,title&id=eq.8D3C1F3E-2A4B-4C5D-9E6F-7A8B9C0D1E2F",
            200,
            R"([{"id":"8d3c1f3e-2a4b-4c5d-9e6f-7a8b9c0d1e2f","authors":["Ada","Grace"],"title":null}])");
        // From here on the rows are refusals, with the body left open. A wrong column, filter or
        // value is a 400, and a table that does not exist is a 404.
        row("unknown column", "/rest/v1/sms?select=id,nope", 400, "");
        row("unknown filter column", "/rest/v1/sms?nope=eq.1", 400, "");
        row("unknown table", "/rest/v1/smss?select=id", 404, "");
        row("malformed filter", "/rest/v1/sms?id=zz.1", 400, "");
        row("filter without operator", "/rest/v1/sms?id=1", 400, "");
        // The missing parenthesis is an error; the list is not read as (1,2).
        row("unclosed in", "/rest/v1/sms?id=in.(1,2", 400, "");
        row("malformed order", "/rest/v1/sms?order=id.sideways", 400, "");
        row("negative limit", "/rest/v1/sms?limit=-1", 400, "");
        // The value is checked against the type of the column, here a bigint, so text is refused
        // instead of simply matching nothing.
        row("wrong type", "/rest/v1/sms?id=eq.abc", 400, "");
        // One bad item refuses the whole list, although the 1 before it is valid.
        row("wrong type in list", "/rest/v1/sms?id=in.(1,x)", 400, "");
        row("bad uuid", "/rest/v1/plotboard-articles?id=eq.not-a-uuid", 400, "");
        // With a valid key the bare path is a 404; apiKey() asks for the same path without a key
        // and gets 401, so the key is checked first.
        row("no table", "/rest/v1/", 404, "");
    }

    // Runs once for each row of reads_data(), with the app's key. The content type is checked for
    // errors too, because they are JSON documents just like the rows.
    void reads() {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const RawResponse response = get(target);
        QCOMPARE(response.status, status);
        QCOMPARE(response.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        if (!body.isEmpty())
            QCOMPARE(response.body, body);
    }

    // The full code and message for one case of each kind. Codes starting with PGRST are
    // PostgREST's own, the others are PostgreSQL's SQLSTATE codes.
    void errorDocuments_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("42703") << QByteArray("/rest/v1/sms?select=nope") << QByteArray("42703")
                               << "column sms.nope does not exist";
        // The message names the table with its schema, "public.posts", though the request says
        // just "posts".
        QTest::newRow("PGRST205") << QByteArray("/rest/v1/posts") << QByteArray("PGRST205")
                                  << "Could not find the table 'public.posts' in the schema cache";
        // The message quotes the filter as it stands after the equals sign, operator included.
        QTest::newRow("PGRST100") << QByteArray("/rest/v1/sms?id=like.1") << QByteArray("PGRST100")
                                  << "\"failed to parse filter (like.1)\" (line 1, column 1)";
        QTest::newRow("22P02") << QByteArray("/rest/v1/sms?id=eq.abc") << QByteArray("22P02")
                               << "invalid input syntax for type bigint: \"abc\"";
    }

    // "details" and "hint" have to be present, but their values are left open: contains() is true
    // for a member that is null as well.
    void errorDocuments() {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, code);
        QFETCH(QString, message);
        const RawResponse response = get(target);
        const QJsonObject error = QJsonDocument::fromJson(response.body).object();
        QCOMPARE(error.value("code").toString().toUtf8(), code);
        QCOMPARE(error.value("message").toString(), message);
        QVERIFY(error.contains("details"));
        QVERIFY(error.contains("hint"));
    }

    // Requests past what one statement may hold are the client's error, answered before any SQL
    // is built; those just inside the limits are answered.
    void statementSize_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        // Puts the head once in front of the joined pieces: "select=", "id", 3 and "," give
        // "select=id,id,id". With an empty head it repeats whole filters joined by "&".
        const auto repeated = [](const QByteArray& head, const QByteArray& piece, int times,
                                 const QByteArray& separator) {
            QByteArrayList pieces;
            for (int i = 0; i < times; ++i)
                pieces << piece;
            return head + pieces.join(separator);
        };
        const auto row = [](const char* name, const char* method, const QByteArray& target,
                            int status) {
            QTest::newRow(name) << QByteArray(method) << "/rest/v1/sms?" + target << status;
        };
        // Repeats count: the same column named 2,000 times is still 2,000 selected columns, the
        // most that is accepted. The next row goes one past it.
        row("2,000 selected columns", "GET", repeated("select=", "id", 2000, ","), 200);
        row("2,001 selected columns", "GET", repeated("select=", "id", 2001, ","), 400);
        // A star counts as the columns it stands for. This suite alone uses nine columns of the
        // table, so 400 stars make at least 3,600, past the limit of 2,000 although the list has
        // just 400 items.
        row("2,001 selected by stars", "GET", repeated("select=", "*", 400, ","), 400);
        // The two filter rows show that 500 are accepted and 1,000 are not; where exactly between
        // them the limit lies is not tested here.
        row("500 filters", "GET", "select=id&" + repeated("", "id=gt.0", 500, "&"), 200);
        row("1,000 filters", "GET", "select=id&" + repeated("", "id=gt.0", 1000, "&"), 400);
        // The limit on filters holds for writes too. If this one were let through, it would clear
        // "users" on the posts it matches.
        row("1,000 filters on a write", "PATCH", repeated("", "id=gt.0", 1000, "&"), 400);
        row("2,000 order terms", "GET", "select=id&" + repeated("order=", "id", 2000, ","), 200);
        row("2,001 order terms", "GET", "select=id&" + repeated("order=", "id", 2001, ","), 400);
        // The head carries a filter, because a PATCH without one is refused for that reason before
        // the number of columns could matter. The columns count here as those of the returned
        // rows.
        row("2,001 returned columns", "PATCH", repeated("id=eq.2&select=", "id", 2001, ","), 400);
    }

    // Writes ask for the representation, so that their select list is really used. A refusal has
    // the SQLSTATE for an exceeded program limit and a message that begins with "too many",
    // whichever part of the request was too long.
    void statementSize() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        const RawResponse response = method == "GET"
                                         ? get(target)
                                         : write(method, target, R"({"users":null})",
                                                 "return=representation", m_server.serviceKey());
        QCOMPARE(response.status, status);
        if (status == 400) {
            const QJsonObject error = QJsonDocument::fromJson(response.body).object();
            QCOMPARE(error.value("code").toString(), QStringLiteral("54000"));
            QVERIFY(error.value("message").toString().startsWith(u"too many"));
            QVERIFY(error.contains("details") && error.contains("hint"));
        }
    }

    // The range gives the first and last row counted from zero, both included, so three rows are
    // "0-2". The star after the slash stands for a total that was not counted, and without rows
    // the range is a star as well.
    void contentRange() {
        QCOMPARE(get("/rest/v1/sms?select=id&id=in.(1,2,3)").header("Content-Range"),
                 QByteArray("0-2/*"));
        QCOMPARE(get("/rest/v1/sms?select=id&id=eq.999").header("Content-Range"),
                 QByteArray("*/*"));
    }

    // A read answers with a tag of its bytes; asked again with that tag, "304 Not Modified" and no
    // body, until the rows change. Large answers are gzipped for a client that takes gzip.
    void entityTagsAndGzip() {
        // All posts with their "users", so that the change to post 2 at the end of this slot
        // alters the bytes and with them the tag.
        const QByteArray target = "/rest/v1/sms?select=id,content,users&order=id";
        const RawResponse first = get(target);
        QCOMPARE(first.status, 200);
        const QByteArray tag = first.header("ETag");
        // The W/ prefix marks a weak tag. That fits the check further down, where the gzipped and
        // the plain form of an answer share one.
        QVERIFY(tag.startsWith("W/\"") && tag.endsWith('"'));
        QCOMPARE(get(target).header("ETag"), tag);

        Headers conditional = keyHeaders(m_server.anonKey());
        // The header may list several tags, and one match among them is enough. These headers are
        // used again after the write below, when the tag has become outdated.
        conditional << QPair<QByteArray, QByteArray>("If-None-Match", "\"other\", " + tag);
        const RawResponse same = RawHttp::send(m_server.url(), "GET", target, conditional);
        QCOMPARE(same.status, 304);
        QVERIFY(same.body.isEmpty());
        // The 304 repeats the tag although it has no body.
        QCOMPARE(same.header("ETag"), tag);
        Headers stale = keyHeaders(m_server.anonKey());
        // A tag that does not match gets the full answer with 200.
        stale << QPair<QByteArray, QByteArray>("If-None-Match", "W/\"0123\"");
        QCOMPARE(RawHttp::send(m_server.url(), "GET", target, stale).status, 200);

        // Small answers go plain even to a client that takes gzip.
        Headers gzip = keyHeaders(m_server.anonKey());
        // Gzip comes second in the list and with a weight below one, so the header has to be
        // parsed; comparing it with "gzip" would not do.
        gzip << QPair<QByteArray, QByteArray>("Accept-Encoding", "deflate, gzip;q=0.8");
        const RawResponse small = RawHttp::send(m_server.url(), "GET", target, gzip);
        QVERIFY(!small.header("Content-Encoding").contains("gzip"));
        QCOMPARE(small.body, first.body);

        // A large answer: gzipped for gzip, plain for a client that refuses it with q=0.
        const QByteArray big = "[{\"key\":\"big\",\"value\":\"" + QByteArray(20000, 'x') + "\"}]";
        // This settings row stays in the database after the slot. Later slots look up settings by
        // key or compare before with after, so it does not disturb them.
        QCOMPARE(write("POST", "/rest/v1/plotboard-settings", big, "return=minimal",
                       m_server.serviceKey())
                     .status,
                 201);
        // The filter on the key keeps the answer to this single row, a little over 20,000 bytes.
        const QByteArray settings = "/rest/v1/plotboard-settings?select=key,value&key=eq.big";
        const RawResponse packed = RawHttp::send(m_server.url(), "GET", settings, gzip);
        QCOMPARE(packed.status, 200);
        QCOMPARE(packed.header("Content-Encoding"), QByteArray("gzip"));
        // The body is looked at as it was sent, still compressed. A run of 20,000 equal letters
        // shrinks far below 2,000 bytes, and the two bytes checked next are the ones every gzip
        // stream starts with.
        QVERIFY(packed.body.size() < 2000);
        QVERIFY(packed.body.startsWith("\x1f\x8b"));
        const RawResponse plain = get(settings);
        QVERIFY(plain.header("Content-Encoding").isEmpty());
        QVERIFY(plain.body.contains(QByteArray(20000, 'x')));
        // The same bytes under either encoding carry the same tag.
        QCOMPARE(packed.header("ETag"), plain.header("ETag"));
        Headers refused = keyHeaders(m_server.anonKey());
        // A weight of zero means "not acceptable", so the mere word gzip in the header must not
        // switch compression on.
        refused << QPair<QByteArray, QByteArray>("Accept-Encoding", "gzip;q=0");
        QCOMPARE(RawHttp::send(m_server.url(), "GET", settings, refused).body, plain.body);
        // A changed large answer is compressed anew, not served from the last one's bytes.
        QCOMPARE(write("PATCH", "/rest/v1/plotboard-settings?key=eq.big",
                       "{\"value\":\"" + QByteArray(20000, 'y') + "\"}", "return=minimal",
                       m_server.serviceKey())
                     .status,
                 204);
        // The new value is as long as the old one, so the change cannot be told from the size of
        // the answer; the compressed bytes and the tag both have to differ.
        const RawResponse repacked = RawHttp::send(m_server.url(), "GET", settings, gzip);
        QCOMPARE(repacked.header("Content-Encoding"), QByteArray("gzip"));
        QVERIFY(repacked.body != packed.body);
        QVERIFY(repacked.header("ETag") != packed.header("ETag"));
        QVERIFY(get(settings).body.contains(QByteArray(20000, 'y')));
        // A write changes the rows, and so the tag.
        QCOMPARE(write("PATCH", "/rest/v1/sms?id=eq.2", R"({"users":"brix"})").status, 204);
        // The tag that got a 304 above is sent once more and now gets the full answer, because
        // post 2 has another "users".
        QCOMPARE(RawHttp::send(m_server.url(), "GET", target, conditional).status, 200);
        // Puts the null from the fixture back.
        QCOMPARE(write("PATCH", "/rest/v1/sms?id=eq.2", R"({"users":null})").status, 204);
    }

    // The same read asked again is answered from what the server kept; any write shows at once,
    // through the server or straight into its database by another program.
    void repeatedReadsSeeEveryWrite() {
        // Post 3 goes from null to "calum", to "outside" and back to null, and the last answer has
        // to equal the first byte for byte.
        const QByteArray target = "/rest/v1/sms?select=id,users&id=eq.3";
        const QByteArray before = get(target).body;
        // Asked three times before the first write, so that there is a kept answer which the
        // writes below could wrongly leave in use.
        QCOMPARE(get(target).body, before);
        QCOMPARE(get(target).body, before);

        QCOMPARE(write("PATCH", "/rest/v1/sms?id=eq.3", R"({"users":"calum"})").status, 204);
        QVERIFY2(get(target).body.contains("calum"), get(target).body.constData());

        {
            // The block ends the life of the connection and its query before removeDatabase()
            // below; Qt warns that a connection is still in use if either one is left.
            QSqlDatabase outside = m_server.openDatabase("outside");
            QVERIFY2(outside.isOpen(), qPrintable(outside.lastError().text()));
            QSqlQuery update(outside);
            // This goes into the database past the server, which therefore gets no request that
            // would tell it about the change.
            QVERIFY(update.exec("UPDATE sms SET users = 'outside' WHERE id = 3"));
            outside.close();
        }
        QSqlDatabase::removeDatabase("outside");
        // Both reading threads may answer: ask often enough to reach each.
        for (int i = 0; i < 6; ++i)
            QVERIFY2(get(target).body.contains("outside"), get(target).body.constData());

        // Restores the fixture value through the server, which also shows that a write over HTTP
        // is seen after one from outside.
        QCOMPARE(write("PATCH", "/rest/v1/sms?id=eq.3", R"({"users":null})").status, 204);
        QCOMPARE(get(target).body, before);
    }

    // Tells the refusals apart by their message: no key at all against a key that is not known.
    // Both have status 401.
    void apiKey() {
        const RawResponse none = RawHttp::send(m_server.url(), "GET", "/rest/v1/sms?select=id");
        QCOMPARE(none.status, 401);
        QCOMPARE(QJsonDocument::fromJson(none.body).object().value("message").toString(),
                 QStringLiteral("No API key found in request"));

        // The wrong key is sent in both headers, so they agree with each other and the refusal is
        // due to the key itself.
        const RawResponse wrong = get("/rest/v1/sms?select=id", "not-the-key");
        QCOMPARE(wrong.status, 401);
        QCOMPARE(QJsonDocument::fromJson(wrong.body).object().value("message").toString(),
                 QStringLiteral("Invalid API key"));

        // A bearer token that disagrees with the key is refused too.
        const RawResponse mixed = RawHttp::send(
            m_server.url(), "GET", "/rest/v1/sms?select=id",
            {{"apikey", m_server.anonKey()}, {"Authorization", "Bearer " + m_server.serviceKey()}});
        // Each of the two keys is valid alone; it is the disagreement that is refused, even though
        // the stronger one is in the token.
        QCOMPARE(mixed.status, 401);
        // Media and the ingestion endpoint need no key; the REST interface always does.
        QCOMPARE(RawHttp::send(m_server.url(), "GET", "/rest/v1/").status, 401);
    }

    // Post 2 keeps label B, position 3 and the new "users" after this slot. The later slots that
    // touch it do not rely on the fixture values.
    void patchMinimalAndRepresentation() {
        const RawResponse minimal =
            write("PATCH", "/rest/v1/sms?id=eq.2",
                  R"({"row_label":"B","row_position":3,"location":null,"grid_section":null})");
        // Without a representation a successful PATCH is a 204 with no body, and the null values
        // in the request are accepted as a way to clear columns.
        QCOMPARE(minimal.status, 204);
        QVERIFY(minimal.body.isEmpty());
        QCOMPARE(get("/rest/v1/sms?select=row_label,row_position&id=eq.2").body,
                 QByteArray(R"([{"row_label":"B","row_position":3}])"));

        const RawResponse represented = write("PATCH", "/rest/v1/sms?select=id,users&id=eq.2",
                                              R"({"users":"brix,calum"})", "return=representation");
        // Asking for the representation turns the 204 into a 200 with the changed rows, cut down
        // to the selected columns.
        QCOMPARE(represented.status, 200);
        QCOMPARE(represented.body, QByteArray(R"([{"id":2,"users":"brix,calum"}])"));

        // A filter that matches nothing is not an error: the answer is a 200 with an empty array,
        // so a client has to look at the rows to learn whether anything was written.
        const RawResponse none = write("PATCH", "/rest/v1/sms?id=eq.999", R"({"users":"brix"})",
                                       "return=representation");
        QCOMPARE(none.status, 200);
        QCOMPARE(none.body, QByteArray("[]"));
    }

    void patchRefusals_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        // An update that names no rows is refused, so one forgotten filter cannot change the whole
        // table.
        QTest::newRow("no filter") << QByteArray("/rest/v1/sms") << QByteArray(R"({"users":"x"})")
                                   << 400 << QByteArray("21000");
        // "select" shapes the answer and does not count as a filter, so this is refused just like
        // the row before.
        QTest::newRow("only select")
            << QByteArray("/rest/v1/sms?select=id") << QByteArray(R"({"users":"x"})") << 400
            << QByteArray("21000");
        QTest::newRow("bad JSON") << QByteArray("/rest/v1/sms?id=eq.2") << QByteArray("{users:")
                                  << 400 << QByteArray("PGRST102");
        QTest::newRow("empty body") << QByteArray("/rest/v1/sms?id=eq.2") << QByteArray("") << 400
                                    << QByteArray("PGRST102");
        // This is valid JSON but not an object, and it has the same code as text that does not
        // parse.
        QTest::newRow("array body") << QByteArray("/rest/v1/sms?id=eq.2") << QByteArray("[1]")
                                    << 400 << QByteArray("PGRST102");
        // An unknown column in the body has PostgREST's own code, while one in the query has
        // 42703, as in errorDocuments_data().
        QTest::newRow("unknown column")
            << QByteArray("/rest/v1/sms?id=eq.2") << QByteArray(R"({"colour":"red"})") << 400
            << QByteArray("PGRST204");
        // A fraction is refused for an integer column, not rounded to 1 or 2.
        QTest::newRow("fraction for bigint")
            << QByteArray("/rest/v1/sms?id=eq.2") << QByteArray(R"({"row_position":1.5})") << 400
            << QByteArray("22P02");
        // True is not converted to 1 for a number column.
        QTest::newRow("Boolean for double")
            << QByteArray("/rest/v1/sms?id=eq.2") << QByteArray(R"({"location":true})") << 400
            << QByteArray("22P02");
        // The app's key may change some columns of a post, such as "users", but not its content.
        // The refusal is a 401 with PostgreSQL's code for missing privileges.
        QTest::newRow("column the app may not write")
            << QByteArray("/rest/v1/sms?id=eq.2") << QByteArray(R"({"content":"x"})") << 401
            << QByteArray("42501");
        QTest::newRow("table the app may not write")
            << QByteArray("/rest/v1/archive_row_metadata?id=eq.1")
            << QByteArray(R"({"row_label":"x"})") << 401 << QByteArray("42501");
    }

    // The posts are read in full before and after, so a refusal that had already written part of
    // its change would show. this-> is needed because QFETCH declares a local variable named code,
    // which hides the method.
    void patchRefusals() {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        const QByteArray before = get("/rest/v1/sms?order=id").body;
        const RawResponse response = write("PATCH", target, body);
        QCOMPARE(response.status, status);
        QCOMPARE(this->code(response), code);
        QCOMPARE(get("/rest/v1/sms?order=id").body, before);
    }

    // The app's key does not get an error here: the archived post simply is not among the rows it
    // can update, so the answer is an empty array. The read afterwards shows that the label is
    // still null.
    void archivedPostsAreReadOnlyForTheApp() {
        const RawResponse response =
            write("PATCH", "/rest/v1/sms?id=eq.4", R"({"row_label":"Z"})", "return=representation");
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QByteArray("[]"));
        QCOMPARE(get("/rest/v1/sms?select=row_label&id=eq.4").body,
                 QByteArray(R"([{"row_label":null}])"));
    }

    // The app's key may insert and change settings, so no key is passed here. The "stream_title"
    // row stays, and adReadRefusals_data() later names it in a delete that is refused.
    void settingsPostAndConflict() {
        const RawResponse created =
            write("POST", "/rest/v1/plotboard-settings?select=key,value",
                  R"({"key":"stream_title","value":"Episode 1"})", "return=representation");
        QCOMPARE(created.status, 201);
        QCOMPARE(created.body, QByteArray(R"([{"key":"stream_title","value":"Episode 1"}])"));

        const RawResponse duplicate =
            write("POST", "/rest/v1/plotboard-settings",
                  R"({"key":"stream_title","value":"Other"})", "return=representation");
        // The key column is unique, so a second insert is a conflict, 409 with PostgreSQL's code
        // for a unique violation; it does not overwrite the stored value.
        QCOMPARE(duplicate.status, 409);
        QCOMPARE(code(duplicate), QByteArray("23505"));

        // The guarded title write: a filter on the old value matches only while it is unchanged.
        const QByteArray guarded =
            "/rest/v1/plotboard-settings?key=eq.stream_title&value=eq.Episode%201";
        // Two writers who both read "Episode 1" are played one after the other. The first matches
        // and stores "Episode 2"; the second sends the same filter, which no longer matches, and
        // gets an empty array. "Episode 3" is therefore not stored.
        const RawResponse first =
            write("PATCH", guarded, R"({"key":"stream_title","value":"Episode 2"})",
                  "return=representation");
        QCOMPARE(first.status, 200);
        QCOMPARE(QJsonDocument::fromJson(first.body).array().size(), 1);
        const RawResponse second =
            write("PATCH", guarded, R"({"key":"stream_title","value":"Episode 3"})",
                  "return=representation");
        QCOMPARE(second.body, QByteArray("[]"));
        QCOMPARE(get("/rest/v1/plotboard-settings?select=value&key=in.(stream_title)").body,
                 QByteArray(R"([{"value":"Episode 2"}])"));

        // Without a key the insert breaks the not-null rule of that column, which is a 400 and not
        // a conflict.
        const RawResponse missingKey =
            write("POST", "/rest/v1/plotboard-settings", R"({"value":"x"})");
        QCOMPARE(missingKey.status, 400);
        QCOMPARE(code(missingKey), QByteArray("23502"));
        const RawResponse postsByApp = write("POST", "/rest/v1/sms", R"({"content":"x"})");
        QCOMPARE(postsByApp.status, 401);
        QCOMPARE(code(postsByApp), QByteArray("42501"));
    }

    // Only the service key deletes, and only rows it names; other methods are refused.
    void deletesAndOtherMethods() {
        // Sent with the service key, so the 405 is about the method and not about missing rights.
        QCOMPARE(RawHttp::send(m_server.url(), "PUT", "/rest/v1/sms?id=eq.1",
                               keyHeaders(m_server.serviceKey()))
                     .status,
                 405);
        // The app's key lacks the right to delete posts, even one that is named by a filter.
        const RawResponse byApp = write("DELETE", "/rest/v1/sms?id=eq.1", {});
        QCOMPARE(byApp.status, 401);
        QCOMPARE(code(byApp), QByteArray("42501"));
        // The service key has the right but gives no filter, and gets the same 21000 as an
        // unfiltered PATCH.
        const RawResponse everything =
            write("DELETE", "/rest/v1/sms", {}, "return=minimal", m_server.serviceKey());
        QCOMPARE(everything.status, 400);
        QCOMPARE(code(everything), QByteArray("21000"));
        QCOMPARE(get("/rest/v1/sms?select=id&id=eq.1").body, QByteArray(R"([{"id":1}])"));

        // A post made just for deleting, so that the fixture stays whole;
        // injectionChangesNothing() later compares the complete list of ids.
        QCOMPARE(write("POST", "/rest/v1/sms", R"({"id":555,"content":"gone soon"})",
                       "return=minimal", m_server.serviceKey())
                     .status,
                 201);
        // A DELETE can return the rows it removed. No select is given, so the content is among the
        // columns and can be looked for.
        const RawResponse removed = write("DELETE", "/rest/v1/sms?id=eq.555", {},
                                          "return=representation", m_server.serviceKey());
        QCOMPARE(removed.status, 200);
        QCOMPARE(removed.body.contains("\"gone soon\""), true);
        QCOMPARE(get("/rest/v1/sms?select=id&id=eq.555").body, QByteArray("[]"));
    }

    // What a client asking for one object gets (postgrest-js .single()): the object, or 406
    // when the result is not exactly one row; a write that would answer otherwise writes nothing.
    void singleObject_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        // Builds the expected error for a number of rows. The count goes into "details", while the
        // message is the same for none and for several.
        const auto none = [](int rows) {
            return "{\"code\":\"PGRST116\",\"details\":\"The result contains " +
                   QByteArray::number(rows) +
                   " rows\",\"hint\":null,\"message\":\"JSON object requested, multiple "
                   "(or no) rows returned\"}";
        };
        // The answer is the bare object, without the array that the same read has otherwise.
        QTest::newRow("one row read")
            << QByteArray("GET") << QByteArray("/rest/v1/sms?select=id&id=eq.3") << QByteArray()
            << 200 << QByteArray(R"({"id":3})");
        QTest::newRow("no row read")
            << QByteArray("GET") << QByteArray("/rest/v1/sms?select=id&id=eq.404") << QByteArray()
            << 406 << none(0);
        QTest::newRow("rows read")
            << QByteArray("GET") << QByteArray("/rest/v1/sms?select=id&id=in.(2,3)") << QByteArray()
            << 406 << none(2);
        // Leaves "single" in the "users" of post 3; the slots that follow do not depend on it.
        QTest::newRow("one row updated")
            << QByteArray("PATCH") << QByteArray("/rest/v1/sms?select=id,users&id=eq.3")
            << QByteArray(R"({"users":"single"})") << 200
            << QByteArray(R"({"id":3,"users":"single"})");
        // The filter matches two posts, so the number of rows is known to be wrong only once the
        // update has found them; the change must then be undone or not made.
        QTest::newRow("rows not updated")
            << QByteArray("PATCH") << QByteArray("/rest/v1/sms?select=id&id=in.(2,3)")
            << QByteArray(R"({"users":"never"})") << 406 << none(2);
        // An insert of two rows has to leave neither of them behind.
        QTest::newRow("rows not inserted")
            << QByteArray("POST") << QByteArray("/rest/v1/sms?select=id")
            << QByteArray(R"([{"content":"never","location":1},{"content":"never","location":2}])")
            << 406 << none(2);
    }

    // The service key is used because one case inserts posts, and with the app's key that would be
    // refused for missing rights before the row count matters.
    void singleObject() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        Headers headers = keyHeaders(m_server.serviceKey());
        // This Accept type is what asks for a single object; without it the answers would be
        // arrays.
        headers << QPair<QByteArray, QByteArray>("Accept", "application/vnd.pgrst.object+json")
                << QPair<QByteArray, QByteArray>("Content-Type", "application/json")
                << QPair<QByteArray, QByteArray>("Prefer", "return=representation");
        const RawResponse response = RawHttp::send(m_server.url(), method, target, headers, body);
        QCOMPARE(response.status, status);
        // Compared as parsed documents, so the order of the members in the error does not matter.
        QCOMPARE(QJsonDocument::fromJson(response.body), QJsonDocument::fromJson(answer));
        if (status == 200)
            QVERIFY(
                response.header("Content-Type").startsWith("application/vnd.pgrst.object+json"));
        // The rows that must not be written use the word "never" as content or as "users", so
        // these two reads find a leftover of either kind.
        QCOMPARE(get("/rest/v1/sms?select=id&content=eq.never").body, QByteArray("[]"));
        QCOMPARE(get("/rest/v1/sms?select=id&users=eq.never").body, QByteArray("[]"));
    }

    // Objects of one insert name the same keys, or the request names its columns; a key one
    // object lacks is never quietly dropped.
    void bulkInsertKeys() {
        // The second object has an "archived_at" that the first lacks. The same text is sent
        // twice: refused as it is, and accepted once the request lists its columns.
        const QByteArray differing =
            R"([{"content":"keys x","location":1},)"
            R"({"content":"keys y","location":2,"archived_at":"2026-12-01T20:00:00Z"}])";
        const RawResponse refused =
            write("POST", "/rest/v1/sms", differing, "return=minimal", m_server.serviceKey());
        QCOMPARE(refused.status, 400);
        QCOMPARE(code(refused), QByteArray("PGRST102"));
        QCOMPARE(QJsonDocument::fromJson(refused.body).object().value("message").toString(),
                 QStringLiteral("All object keys must match"));
        // The opposite case: here the first object has the additional key, so comparing later
        // objects just for keys that are new would miss it.
        const RawResponse lessKeys = write(
            "POST", "/rest/v1/sms",
            R"([{"content":"keys x","location":1,"users":"a"},{"content":"keys y","location":2}])",
            "return=minimal", m_server.serviceKey());
        QCOMPARE(lessKeys.status, 400);
        // Neither insert left a row, not even the first object, which was complete.
        QCOMPARE(get("/rest/v1/sms?select=id&content=in.(keys%20x,keys%20y)").body,
                 QByteArray("[]"));

        // With "columns" in the request the key that the first object lacks is filled with null,
        // and the second keeps its time.
        const RawResponse named = write(
            "POST", "/rest/v1/sms?columns=content,location,archived_at&select=content,archived_at",
            differing, "return=representation", m_server.serviceKey());
        QCOMPARE(named.status, 201);
        const QJsonArray rows = QJsonDocument::fromJson(named.body).array();
        QCOMPARE(rows.size(), 2);
        // isNull() is false for a member that is absent, so this also proves that the column is in
        // the answer.
        QVERIFY(rows[0].toObject().value("archived_at").isNull());
        // Only the beginning is compared, which leaves open how the time zone is written.
        QVERIFY(
            rows[1].toObject().value("archived_at").toString().startsWith("2026-12-01T20:00:00"));
        // The names in "columns" are checked too; "nope" refuses the insert although the body has
        // nothing wrong.
        const RawResponse unknown =
            write("POST", "/rest/v1/sms?columns=content,nope", R"({"content":"keys z"})",
                  "return=minimal", m_server.serviceKey());
        QCOMPARE(unknown.status, 400);
        // The cleanup is needed because injectionChangesNothing() expects exactly the ids of the
        // fixture.
        QCOMPARE(write("DELETE", "/rest/v1/sms?content=in.(keys%20x,keys%20y)", {},
                       "return=minimal", m_server.serviceKey())
                     .status,
                 204);
    }

    // The crew keeps the sponsors' reads with the app's key: adds, edits and removes them.
    void adReadsByTheApp() {
        // No id is sent, as the app's key may not choose one; the database gives it and the answer
        // tells which.
        const RawResponse added =
            write("POST", "/rest/v1/ad_read_content?select=id,company,content,color",
                  "{\"company\":\"Acme\",\"content\":\"Buy Acme.\",\"color\":\"#2563eb\"}",
                  "return=representation");
        QCOMPARE(added.status, 201);
        const QJsonObject read = QJsonDocument::fromJson(added.body).array().first().toObject();
        const QByteArray id = QByteArray::number(read["id"].toInteger());
        // A missing row or id would read as 0, so this also catches an empty answer before the id
        // is used in the filters below.
        QVERIFY(read["id"].toInteger() > 0);
        QCOMPARE(read["company"].toString(), QStringLiteral("Acme"));

        const RawResponse edited = write(
            "PATCH", "/rest/v1/ad_read_content?select=company,content,color&id=eq." + id,
            "{\"company\":\"Acme Bank\",\"content\":\"Bank with Acme.\",\"color\":\"#000000\"}",
            "return=representation");
        QCOMPARE(edited.status, 200);
        QCOMPARE(edited.body, QByteArray("[{\"company\":\"Acme Bank\",\"content\":\"Bank with "
                                         "Acme.\",\"color\":\"#000000\"}]"));

        // Unlike posts, sponsors' reads may be deleted with the app's key, as long as a filter
        // names them.
        const RawResponse removed = write("DELETE", "/rest/v1/ad_read_content?id=eq." + id, {});
        QCOMPARE(removed.status, 204);
        QCOMPARE(get("/rest/v1/ad_read_content?select=id&id=eq." + id).body, QByteArray("[]"));
    }

    // What the hosted schema's checks and grants refuse, the app's key is refused here too, with
    // the same codes, and nothing is written.
    void adReadRefusals_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("constraint");
        // The constraint is the name expected in the message. It is left empty for refusals that
        // come from missing rights or a missing filter, and adReadRefusals() then skips the
        // message.
        const auto row = [](const char* name, const char* method, const char* target,
                            const QByteArray& body, int status, const char* code,
                            const char* constraint = "") {
            QTest::newRow(name) << QByteArray(method) << QByteArray(target) << body << status
                                << QByteArray(code) << QString::fromLatin1(constraint);
        };
        // The arguments are pieces of JSON, quotes included, so a row can pass escapes such as \n
        // exactly as a client would send them.
        const auto read = [](const QByteArray& company, const QByteArray& content,
                             const QByteArray& color) {
            return "{\"company\":" + company + ",\"content\":" + content + ",\"color\":" + color +
                   '}';
        };
        const char* add = "/rest/v1/ad_read_content";
        const char* edit = "/rest/v1/ad_read_content?id=eq.1";
        // A company that is left out fails the check, 23514, and not a not-null rule as the
        // missing key of a setting does.
        row("no company", "POST", add, "{\"content\":\"x\",\"color\":\"#000000\"}", 400, "23514",
            "ad_read_content_company_check");
        row("empty company", "POST", add, read(R"("")", R"("x")", "\"#000000\""), 400, "23514",
            "ad_read_content_company_check");
        // After JSON decoding the name is a space, tab, line feed, carriage return, vertical tab
        // and form feed. Trimming spaces alone would let it pass.
        row("blank company", "POST", add, read("\" \\t\\n\\r\\u000b\\f\"", R"("x")", "\"#000000\""),
            400, "23514", "ad_read_content_company_check");
        // The letter takes two bytes in UTF-8, so these 81 characters are 162 bytes in the body.
        row("company of 81 characters", "POST", add,
            read('"' + QString(81, QChar(0xE9)).toUtf8() + '"', R"("x")", "\"#000000\""), 400,
            "23514", "ad_read_content_company_check");
        row("blank text", "POST", add, read(R"("Acme")", R"(" ")", "\"#000000\""), 400, "23514",
            "ad_read_content_content_check");
        row("text of 2001 characters", "POST", add,
            read(R"("Acme")", '"' + QByteArray(2001, 'x') + '"', "\"#000000\""), 400, "23514",
            "ad_read_content_content_check");
        row("colour by name", "POST", add, read(R"("Acme")", R"("x")", R"("red")"), 400, "23514",
            "ad_read_content_color_check");
        row("colour without #", "POST", add, read(R"("Acme")", R"("x")", R"("2563EB")"), 400,
            "23514", "ad_read_content_color_check");
        row("colour of five digits", "POST", add, read(R"("Acme")", R"("x")", "\"#2563E\""), 400,
            "23514", "ad_read_content_color_check");
        // The value ends in a real line feed after six good digits. A pattern whose end mark also
        // matches before a final line break would accept it, so the whole value has to match.
        row("colour and a line break", "POST", add, read(R"("Acme")", R"("x")", "\"#2563EB\\n\""),
            400, "23514", "ad_read_content_color_check");
        // The first read is valid and must still not be stored, because one bad row refuses the
        // whole insert.
        row("one bad read of two", "POST", add,
            '[' + read(R"("Good")", R"("x")", "\"#000000\"") + ',' +
                read(R"("Bad")", R"("x")", "\"#000\"") + ']',
            400, "23514", "ad_read_content_color_check");
        row("emptying a company", "PATCH", edit, R"({"company":""})", 400, "23514",
            "ad_read_content_company_check");
        // The filter "id=gt.0" matches every stored read, and the check applies to an update of
        // many rows as it does to one.
        row("a colour of every read", "PATCH", "/rest/v1/ad_read_content?id=gt.0",
            "{\"color\":\"#12\"}", 400, "23514", "ad_read_content_color_check");
        // The values themselves are fine here; it is naming the id column that the app's key has
        // no right to.
        row("choosing the id", "POST", add,
            "{\"id\":77,\"company\":\"A\",\"content\":\"x\",\"color\":\"#000000\"}", 401, "42501");
        row("the stamp", "PATCH", edit, R"({"created_at":"2026-01-01T00:00:00Z"})", 401, "42501");
        // The app's key may delete reads, but a filter is required, hence 21000 and not 42501.
        row("every read at once", "DELETE", add, {}, 400, "21000");
        row("deleting posts", "DELETE", "/rest/v1/sms?id=eq.1", {}, 401, "42501");
        row("deleting row metadata", "DELETE", "/rest/v1/archive_row_metadata?id=gt.0", {}, 401,
            "42501");
        // The setting was stored by settingsPostAndConflict() and can be changed with the app's
        // key, but not deleted.
        row("deleting settings", "DELETE", "/rest/v1/plotboard-settings?key=eq.stream_title", {},
            401, "42501");
        row("deleting articles", "DELETE",
            "/rest/v1/plotboard-articles?id=eq.8d3c1f3e-2a4b-4c5d-9e6f-7a8b9c0d1e2f", {}, 401,
            "42501");
    }

    // Sends the request with the app's key and then checks that the reads, and four other reads of
    // tables the deletes aim at, answer exactly as before.
    void adReadRefusals() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(QString, constraint);
        const QByteArray stored = "/rest/v1/ad_read_content?order=id";
        const QByteArray others[] = {
            "/rest/v1/sms?order=id", "/rest/v1/archive_row_metadata?order=id",
            "/rest/v1/plotboard-settings?order=key", "/rest/v1/plotboard-articles?select=id"};
        const QByteArray before = get(stored).body;
        QByteArrayList othersBefore;
        for (const QByteArray& other : others)
            othersBefore << get(other).body;

        const RawResponse response = write(method, target, body);
        QCOMPARE(response.status, status);
        QCOMPARE(this->code(response), code);
        // The message names the constraint that failed, so a row refused by the wrong check is
        // caught even though the code is the same for all of them.
        if (!constraint.isEmpty())
            QCOMPARE(QJsonDocument::fromJson(response.body).object()["message"].toString(),
                     QStringLiteral("new row for relation \"ad_read_content\" violates check "
                                    "constraint \"%1\"")
                         .arg(constraint));
        QCOMPARE(get(stored).body, before);
        for (size_t i = 0; i < std::size(others); ++i)
            QCOMPARE(get(others[i]).body, othersBefore[qsizetype(i)]);
    }

    // SQL is placed in each part of a request that ends up in a statement: values, column and
    // table names, order terms and the keys and values of a body.
    void injectionChangesNothing_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        const auto row = [](const char* name, const char* method, const char* target,
                            const char* body) {
            QTest::newRow(name) << QByteArray(method) << QByteArray(target) << QByteArray(body);
        };
        // Decodes to x'); DROP TABLE sms;-- which would end a quoted value and a parenthesis if it
        // were pasted into the statement.
        row("value", "GET", "/rest/v1/sms?content=eq.x%27%29%3B%20DROP%20TABLE%20sms%3B--", "");
        row("column", "GET", "/rest/v1/sms?select=id%3BDROP%20TABLE%20sms", "");
        // The first equals sign is encoded, so the name of the filter is "id=1 OR 1" and its value
        // "eq.1".
        row("filter name", "GET", "/rest/v1/sms?id%3D1%20OR%201=eq.1", "");
        row("order", "GET", "/rest/v1/sms?order=id%3BDELETE%20FROM%20sms", "");
        // The list is closed properly and followed by " OR 1=1", so text after the parenthesis is
        // tested here.
        row("in list", "GET", "/rest/v1/sms?id=in.(1)%20OR%201%3D1", "");
        row("table", "GET", "/rest/v1/sms%22%3BDROP%20TABLE%20sms%3B--", "");
        // Once the JSON is decoded the key holds a quote right after "users", which would close a
        // quoted column name.
        row("body key", "PATCH", "/rest/v1/sms?id=eq.1",
            "{\"users\\\" = 'x'; DROP TABLE sms; --\":\"x\"}");
        row("body value", "PATCH", "/rest/v1/sms?id=eq.1",
            "{\"users\":\"x'); DROP TABLE sms; --\"}");
        // The value for the bigint column is "1 OR 1=1". Read as SQL it would match every post and
        // not just the first.
        row("filter value in write", "PATCH", "/rest/v1/sms?id=eq.1%20OR%201%3D1",
            R"({"users":"x"})");
    }

    // Uses the app's key for reads and writes. The comparison leaves out "users", because writing
    // the text of the "body value" row there is allowed.
    void injectionChangesNothing() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        const QByteArray before =
            get("/rest/v1/sms?select=id,row_label,row_position,location,grid_section&order=id")
                .body;
        const RawResponse response = method == "GET" ? get(target) : write(method, target, body);
        // Any real status will do, since some rows are valid requests and others are refused; it
        // matters that the server still answers.
        QVERIFY(response.status != 0);
        QCOMPARE(get("/rest/v1/sms?select=id,row_label,row_position,location,grid_section&order=id")
                     .body,
                 before);
        // The one stored value that may change is the literal text written to "users".
        QCOMPARE(
            get("/rest/v1/sms?select=id&order=id").body,
            QByteArray(
                R"([{"id":1},{"id":2},{"id":3},{"id":4},{"id":5},{"id":6},{"id":7},{"id":9007199254740993}])"));
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRestApi)
#include "tst_restapi.moc"
