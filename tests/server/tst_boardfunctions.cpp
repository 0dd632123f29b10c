/*
 * Drives a live server process through HTTP calls to its row, show and post functions, then reads
 * the tables back and compares them as text. One server serves the whole run, and init() rebuilds
 * the same six-post board before every test function and every data row, so no test depends on
 * what another left behind. The functions are called with the anon key, while the service key is
 * used to write tables directly. The tests take their snapshots through posts() and metadata(),
 * which turn rows into short strings, so one comparison covers a whole board. Expected ids,
 * positions and locations all follow from the board that init() inserts.
 */
#include "rawhttp.h"
#include "serverprocess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The board's functions over real HTTP with the app's key: each change in one step, the refusals
// named, and a refusal changing nothing.
class TestBoardFunctions : public QObject {
    Q_OBJECT

    ServerProcess m_server;

    // The same key goes out twice, as the apikey header and as the bearer token, so choosing the
    // anon or the service key here decides which rights a request has.
    Headers headers(const QByteArray& key) const {
        return {{"apikey", key},
                {"Authorization", "Bearer " + key},
                {"Content-Type", "application/json"}};
    }

    // Arguments travel as one JSON object whose keys are the function's parameter names. The
    // method can be changed only so that functionsAreCalledByPost() can try a GET.
    RawResponse call(const QByteArray& function, const QByteArray& body,
                     const QByteArray& method = "POST") {
        return RawHttp::send(m_server.url(), method, "/rest/v1/rpc/" + function,
                             headers(m_server.anonKey()), body);
    }

    // Reads with the anon key and does not look at the status. A body that is not a JSON array
    // gives an empty array, which posts() turns into an empty string and groupRows() into an empty
    // list.
    QJsonArray read(const QByteArray& target) {
        const RawResponse response =
            RawHttp::send(m_server.url(), "GET", target, headers(m_server.anonKey()));
        return QJsonDocument::fromJson(response.body).array();
    }

    // Every row's label with its metadata in an archive group (the current board's by default),
    // in label order.
    QStringList groupRows(const QByteArray& group) {
        // Each entry has the form label=JSON. QJsonObject keeps its keys sorted, so the compact
        // text has a fixed key order (description, order, title) and can be compared with a
        // literal. The group is percent-encoded because show names may hold spaces, as "Monday
        // night" does.
        QStringList rows;
        for (const QJsonValue& row :
             read("/rest/v1/archive_row_metadata?select=row_label,metadata&archive_group=eq." +
                  group.toPercentEncoding() + "&order=row_label")) {
            const QJsonObject object = row.toObject();
            rows << object.value("row_label").toString() + u'=' +
                        QString::fromUtf8(QJsonDocument(object.value("metadata").toObject())
                                              .toJson(QJsonDocument::Compact));
        }
        return rows;
    }
    // "__current__" is the group that holds the live board's rows. Entries are joined by a space,
    // which is why the expected literals carry a space before their closing quote.
    QString metadata() { return groupRows("__current__").join(u' '); }

    // Live posts as "id:label:position:location", by id.
    QString posts() {
        QStringList rows;
        for (const QJsonValue& row :
             read("/rest/v1/sms?select=id,row_label,row_position,location&archived_at=is.null&"
                  "order=id")) {
            const QJsonObject o = row.toObject();
            // Null becomes "-" while an empty string stays empty, so the two kinds of Unsorted
            // label remain distinct: post 1 reads "1:-:-:0" and post 5 reads "5::-:5". Numbers go
            // through double, so 0 prints as "0" and 3.5 as "3.5".
            const auto text = [&](const char* key) {
                const QJsonValue v = o.value(QLatin1String(key));
                return v.isNull()     ? QStringLiteral("-")
                       : v.isString() ? v.toString()
                                      : QString::number(v.toDouble());
            };
            rows << QStringLiteral("%1:%2:%3:%4")
                        .arg(text("id"), text("row_label"), text("row_position"), text("location"));
        }
        return rows.join(u' ');
    }

    // Gives the named reason of a refusal, such as row_missing. A body without a details string
    // gives an empty string, and the refusal tests then fall back on code().
    static QString details(const RawResponse& response) {
        return QJsonDocument::fromJson(response.body).object().value("details").toString();
    }
    static QString code(const RawResponse& response) {
        return QJsonDocument::fromJson(response.body).object().value("code").toString();
    }

private slots:
    // Qt Test runs this before each test function and again before each data row. The server is
    // started only when no process is running yet; the tables are emptied and filled every time.
    void init() {
        if (m_server.processId() == 0)
            QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        // Setting up the board needs the service key: metadataIsWrittenOnlyThroughTheFunctions()
        // shows the anon key getting 401 for writes of this kind.
        const Headers service = headers(m_server.serviceKey());
        QCOMPARE(RawHttp::send(m_server.url(), "DELETE", "/rest/v1/sms?id=gte.0", service).status,
                 204);
        QCOMPARE(RawHttp::send(m_server.url(), "DELETE", "/rest/v1/archive_row_metadata?id=gte.0",
                               service)
                     .status,
                 204);
        // Rows A (two posts, out of id order) and B; Unsorted with locations 0 and 5; one archived
        // post in A that must stay where it is.
        const QByteArray board =
            R"([{"id":1,"content":"u1","row_label":null,"row_position":null,"location":0},)"
            R"({"id":2,"content":"a2","row_label":"A","row_position":1,"location":0},)"
            R"({"id":3,"content":"a3","row_label":" A ","row_position":0,"location":0},)"
            R"({"id":4,"content":"b4","row_label":"B","row_position":0,"location":0},)"
            R"({"id":5,"content":"u5","row_label":"","row_position":null,"location":5},)"
            R"({"id":6,"content":"old","row_label":"A","row_position":0,"location":0}])";
        // The ids are given explicitly because the tests name posts by number. The label " A " of
        // post 3 has blanks around it on purpose: removing A must move that post too.
        QCOMPARE(RawHttp::send(m_server.url(), "POST", "/rest/v1/sms", service, board).status, 201);
        // Post 6 is inserted live and archived here. Its stamp is used again in
        // postRefusals_data() and checked in endAShow(), so a change here has to be made there as
        // well.
        QCOMPARE(RawHttp::send(m_server.url(), "PATCH", "/rest/v1/sms?id=eq.6", service,
                               R"({"archived_at":"2026-12-01T10:00:00Z"})")
                     .status,
                 204);
        // Only A gets metadata. B exists solely through the label of post 4, which lets the tests
        // check how a row without metadata is treated.
        QCOMPARE(RawHttp::send(
                     m_server.url(), "POST", "/rest/v1/archive_row_metadata", service,
                     R"({"row_label":"A","metadata":{"title":"Openers","description":"First."}})")
                     .status,
                 201);
    }

    void addMakesALabelFromTheTitle() {
        // The title is trimmed, and the label is its lower-case form with a hyphen between the
        // words and the punctuation dropped. The given order puts B at 0 and A at 1; the new row,
        // not named in it, follows at 2.
        RawResponse added =
            call("add_board_row", R"({"title":"  Breaking News! ","row_order":["B","A"]})");
        QCOMPARE(added.status, 200);
        QCOMPARE(added.body, QByteArray(R"("breaking-news")"));
        // The order is written for every row; a row without metadata gets empty texts with it.
        QCOMPARE(metadata(),
                 QStringLiteral(
                     R"(A={"description":"First.","order":1,"title":"Openers"} )"
                     R"(B={"description":"","order":0,"title":""} )"
                     R"(breaking-news={"description":"","order":2,"title":"Breaking News!"})"));

        // The same letters again make another label; no letters at all make "row".
        added = call("add_board_row", R"({"title":"Breaking—News","row_order":null})");
        // With the dash the title differs from "Breaking News!", so it is not refused as taken,
        // but it leads to the same label and gets the suffix -2. The null order is accepted here.
        QCOMPARE(added.body, QByteArray(R"("breaking-news-2")"));
        added = call("add_board_row", R"({"title":"日本","row_order":[]})");
        QCOMPARE(added.body, QByteArray(R"("row")"));
        added = call("add_board_row", R"({"title":"Row","row_order":[]})");
        // The row made just before has the label "row" but the title "日本", so the title "Row" is
        // still free and only the label needs a suffix.
        QCOMPARE(added.body, QByteArray(R"("row-2")"));
        // 80 characters is the most a title holds.
        added =
            call("add_board_row", R"({"title":")" + QByteArray(80, 'x') + R"(","row_order":[]})");
        // Titles may run to 80 characters but the label made from them is cut: 80 times x gives a
        // label of 40 times x.
        QCOMPARE(added.body, '"' + QByteArray(40, 'x') + '"');
    }

    // Each data row is one call that must fail, with the HTTP status and the reason expected.
    // Since init() runs before each of them, every call meets the untouched board: A titled
    // "Openers", B without metadata.
    void refusalsChangeNothing_data() {
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason"); // "details", or the code when there is none
        const auto row = [](const char* name, const char* function, const QByteArray& body,
                            int status, const char* reason) {
            QTest::newRow(name) << QByteArray(function) << body << status
                                << QString::fromLatin1(reason);
        };
        // Inside the raw string \n and \t stay as JSON escapes, so the server decodes them to a
        // newline and a tab. A title of nothing but white space counts as empty.
        row("blank title", "add_board_row", R"({"title":" \n\t ","row_order":[]})", 400,
            "row_title_empty");
        row("null title", "add_board_row", R"({"title":null,"row_order":[]})", 400,
            "row_title_empty");
        // One character above the limit; addMakesALabelFromTheTitle() covers the 80 that are still
        // accepted.
        row("81 characters", "add_board_row",
            R"({"title":")" + QByteArray(81, 'x') + R"(","row_order":[]})", 400,
            "row_title_too_long");
        row("a title taken, in another case", "add_board_row",
            R"({"title":"OPENERS","row_order":[]})", 409, "row_title_taken");
        // B has no stored title, yet "row b" is refused, so a row without one still claims a title
        // made from its label, compared without regard to case.
        row("a default title is taken too", "add_board_row", R"({"title":"row b","row_order":[]})",
            409, "row_title_taken");
        row("order twice the same", "add_board_row", R"({"title":"New","row_order":["A","A"]})",
            400, "row_order_invalid");
        row("order with a blank", "order_board_rows", R"({"row_order":["A"," "]})", 400,
            "row_order_invalid");
        row("order with a null", "order_board_rows", R"({"row_order":["A",null]})", 400,
            "row_order_invalid");
        // Builds 1001 different labels, "0" to "1000", with a comma before all but the first.
        // Being distinct and not blank, they can be refused only for their number, as labels of no
        // known row are accepted in updateKeepsTheOrder().
        QByteArray many = "[";
        for (int i = 0; i < 1001; ++i)
            many += (i ? ",\"" : "\"") + QByteArray::number(i) + '"';
        row("order too long", "order_board_rows", R"({"row_order":)" + many + "]}", 400,
            "row_order_invalid");
        // An argument of the wrong type is answered with a code and no details, so the reason
        // column holds the code for these rows.
        row("order not an array", "order_board_rows", R"({"row_order":"A,B"})", 400, "22P02");
        row("title not a text", "add_board_row", R"({"title":5,"row_order":[]})", 400, "22P02");
        row("description too long", "update_board_row",
            R"({"row_label":"A","title":"A","description":")" + QByteArray(1001, 'd') + R"("})",
            400, "row_description_too_long");
        // B may not take A's title "Openers", even in another case. A itself may change the case
        // of its own title, as updateKeepsTheOrder() shows.
        row("rename onto another row", "update_board_row",
            R"({"row_label":"B","title":"openers","description":""})", 409, "row_title_taken");
        row("update a row not there", "update_board_row",
            R"({"row_label":"Q","title":"Q","description":""})", 404, "row_missing");
        row("remove a row not there", "remove_board_row", R"({"row_label":"Q"})", 404,
            "row_missing");
        // Post 5 is live and carries exactly this empty label, but Unsorted is not a row that can
        // be removed, so the answer is the same as for an unknown label.
        row("remove the archive's row", "remove_board_row", R"({"row_label":""})", 404,
            "row_missing");
        row("a show without a name", "end_board_show", R"({"name":" ","row_order":[]})", 400,
            "show_name_empty");
        row("a show name too long", "end_board_show",
            R"({"name":")" + QByteArray(81, 's') + R"(","row_order":[]})", 400,
            "show_name_too_long");
        // This name is the group metadata() reads. A show stored under it would mix its rows with
        // those of the live board.
        row("the board's own group", "end_board_show", R"({"name":"__current__","row_order":[]})",
            400, "show_name_reserved");
        row("a show with a bad order", "end_board_show",
            R"({"name":"Monday","row_order":["A","A"]})", 400, "row_order_invalid");
        // Label, title and ids are passed as finished JSON fragments, quotes included, so a row
        // can send null or a wrongly typed list through the same helper.
        const auto restore = [](const QByteArray& label, const QByteArray& title,
                                const QByteArray& ids) {
            return R"({"row_label":)" + label + R"(,"title":)" + title +
                   R"(,"description":"","post_ids":)" + ids + R"(,"row_order":[]})";
        };
        // Post 1 is live in Unsorted and could be moved, so a restore that went ahead despite the
        // refusal would show up in posts().
        row("put back a row that is there", "restore_board_row", restore("\"A\"", "\"A\"", "[1]"),
            409, "row_not_restorable");
        row("put back a row without a label", "restore_board_row", restore("null", "\"Q\"", "[1]"),
            409, "row_not_restorable");
        row("put back a label within blanks", "restore_board_row",
            restore("\" Q\"", "\"Q\"", "[1]"), 409, "row_not_restorable");
        // The label Q is free here; the refusal comes from the title alone, which A already holds
        // in another case.
        row("put back under a title taken", "restore_board_row",
            restore("\"Q\"", "\"openers\"", "[1]"), 409, "row_title_taken");
        row("put back without a title", "restore_board_row", restore("\"Q\"", "\" \"", "[1]"), 400,
            "row_title_empty");
        row("put back posts that are not ids", "restore_board_row",
            restore("\"Q\"", "\"Q\"", R"(["one"])"), 400, "22P02");
        // A function is found by its name together with its argument names, so one argument too
        // few and one too many both answer 404, just like a name that does not exist.
        row("an argument missing", "add_board_row", R"({"title":"X"})", 404, "PGRST202");
        row("an argument too many", "remove_board_row", R"({"row_label":"A","all":true})", 404,
            "PGRST202");
        row("no such function", "drop_board", R"({})", 404, "PGRST202");
        // Valid JSON of the wrong shape and JSON that breaks off get the same code, because
        // neither yields an object of named arguments.
        row("not an object", "remove_board_row", R"(["A"])", 400, "PGRST102");
        row("not JSON", "remove_board_row", R"({"row_label":)", 400, "PGRST102");
    }

    void refusalsChangeNothing() {
        QFETCH(QByteArray, function);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, reason);
        // Both snapshots are taken before the call. A function that moved posts or wrote an order
        // before noticing the error would differ from them afterwards, even with the right status.
        const QString postsBefore = posts();
        const QString metadataBefore = metadata();
        const RawResponse response = call(function, body);
        QCOMPARE(response.status, status);
        // Prefers the named reason in details and falls back on the code, so one column serves
        // both kinds of refusal.
        QCOMPARE(details(response).isEmpty() ? code(response) : details(response), reason);
        QCOMPARE(posts(), postsBefore);
        QCOMPARE(metadata(), metadataBefore);
    }

    void functionsAreCalledByPost() {
        const QString before = posts();
        // The same arguments sent by POST would remove row A, so the unchanged posts show that the
        // GET had no effect.
        QCOMPARE(call("remove_board_row", R"({"row_label":"A"})", "GET").status, 405);
        QCOMPARE(posts(), before);
    }

    void updateKeepsTheOrder() {
        // The unknown label "nope" is accepted and takes up place 0 without a row being made for
        // it, which leaves B at 1 and A at 2.
        QCOMPARE(call("order_board_rows", R"({"row_order":["nope","B","A"]})").status, 204);
        QCOMPARE(call("update_board_row",
                      R"({"row_label":"A","title":" openers ","description":" Kick-off. "})")
                     .status,
                 204);
        // A keeps order 2 through the update, and title and description are stored trimmed. The
        // update carries no order, so a version that replaced the metadata as a whole would lose
        // it.
        QCOMPARE(metadata(),
                 QStringLiteral(R"(A={"description":"Kick-off.","order":2,"title":"openers"} )"
                                R"(B={"description":"","order":1,"title":""})"));
    }

    void removeMovesPostsToTheEndOfUnsorted() {
        // The answer is the number of live posts moved: post 2, and post 3 although its label is "
        // A ". Post 6 is archived and does not count.
        const RawResponse removed = call("remove_board_row", R"({"row_label":"A"})");
        QCOMPARE(removed.status, 200);
        QCOMPARE(removed.body, QByteArray("2"));
        // Post 3 came first in A (position 0), so it comes first after Unsorted's last (5).
        QCOMPARE(posts(), QStringLiteral("1:-:-:0 2:-:-:7 3:-:-:6 4:B:0:0 5::-:5"));
        QVERIFY(!metadata().contains(u"A="));
        // The archived post of A keeps its place.
        QCOMPARE(read("/rest/v1/sms?select=row_label&id=eq.6").first()["row_label"].toString(),
                 QStringLiteral("A"));
        // A second copy removing it too is told it is gone.
        const RawResponse again = call("remove_board_row", R"({"row_label":"A"})");
        QCOMPARE(again.status, 404);
        QCOMPARE(details(again), QStringLiteral("row_missing"));
    }

    void aMadeRowStaysUntilRemoved() {
        // No post is ever put in this row, so it exists through its metadata alone. The update
        // changes the title but not the label: the row is still removed as "later", with 0 posts
        // moved.
        QCOMPARE(call("add_board_row", R"({"title":"Later","row_order":[]})").body,
                 QByteArray(R"("later")"));
        QCOMPARE(
            call("update_board_row", R"({"row_label":"later","title":"Later on","description":""})")
                .status,
            204);
        const RawResponse removed = call("remove_board_row", R"({"row_label":"later"})");
        QCOMPARE(removed.body, QByteArray("0"));
        QVERIFY(!metadata().contains(u"later="));
    }

    // A post taken off is archived with a stamp of its own; that stamp puts it back where it was.
    void removeAndRestoreAPost() {
        const QString before = posts();
        const RawResponse removed = call("remove_board_post", R"({"post_id":2})");
        QCOMPARE(removed.status, 200);
        // The body is a bare JSON string. The brackets make it an array, since QJsonDocument holds
        // an object or an array at its top level.
        const QString stamp = QJsonDocument::fromJson("[" + removed.body + "]")[0].toString();
        QVERIFY2(QDateTime::fromString(stamp, Qt::ISODateWithMs).isValid(), removed.body);
        QVERIFY(!posts().contains(u"2:A:"));
        // The stamp returned must equal the stored one character for character, because
        // restore_board_post is given it back to find the removal it undoes.
        QCOMPARE(read("/rest/v1/sms?select=archived_at&id=eq.2").first()["archived_at"].toString(),
                 stamp);
        // Taken off once only.
        const RawResponse again = call("remove_board_post", R"({"post_id":2})");
        QCOMPARE(again.status, 404);
        QCOMPARE(details(again), QStringLiteral("post_missing"));

        // Escaped, not raw: Qt 6.4's moc misreads this one as a raw string and skips the class.
        const QByteArray body = "{\"post_id\":2,\"archived_at\":\"" + stamp.toUtf8() + "\"}";
        QCOMPARE(call("restore_board_post", body).status, 204);
        // Label, position and location of post 2 must all return as they were. The second restore
        // then fails because the post is live again.
        QCOMPARE(posts(), before);
        const RawResponse twice = call("restore_board_post", body);
        QCOMPARE(twice.status, 409);
        QCOMPARE(details(twice), QStringLiteral("post_not_restorable"));
    }

    void postRefusals_data() {
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        const auto row = [](const char* name, const char* function, const char* body, int status,
                            const char* reason) {
            QTest::newRow(name) << QByteArray(function) << QByteArray(body) << status
                                << QString::fromLatin1(reason);
        };
        row("remove an archived post", "remove_board_post", R"({"post_id":6})", 404,
            "post_missing");
        row("remove an unknown post", "remove_board_post", R"({"post_id":99})", 404,
            "post_missing");
        row("remove with no id", "remove_board_post", R"({"post_id":null})", 404, "post_missing");
        row("an id that is not a number", "remove_board_post", R"({"post_id":"two"})", 400,
            "22P02");
        row("restore with another stamp", "restore_board_post",
            R"({"post_id":6,"archived_at":"2026-12-01T10:00:01Z"})", 409, "post_not_restorable");
        row("restore without a stamp", "restore_board_post", R"({"post_id":6,"archived_at":null})",
            409, "post_not_restorable");
        row("restore a live post", "restore_board_post",
            R"({"post_id":1,"archived_at":"2026-12-01T10:00:00Z"})", 409, "post_not_restorable");
        // The stamp given is the right one for post 7. What rules the restore out is that the post
        // went with a show, whose posts share one stamp, rather than by a removal of its own.
        row("restore a post of an ended show", "restore_board_post",
            R"({"post_id":7,"archived_at":"2026-12-02T20:00:00Z"})", 409, "post_not_restorable");
        row("a stamp that is not a time", "restore_board_post",
            R"({"post_id":6,"archived_at":"yesterday"})", 400, "22P02");
    }

    void postRefusals() {
        QFETCH(QByteArray, function);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, reason);
        // Two posts of a show that ended share their stamp.
        const Headers service = headers(m_server.serviceKey());
        // Posts 7 and 8 are added for every data row, which works because init() has deleted them
        // in between. One PATCH gives both the same stamp.
        QCOMPARE(RawHttp::send(m_server.url(), "POST", "/rest/v1/sms", service,
                               R"([{"id":7,"content":"s7"},{"id":8,"content":"s8"}])")
                     .status,
                 201);
        QCOMPARE(RawHttp::send(m_server.url(), "PATCH", "/rest/v1/sms?id=in.(7,8)", service,
                               R"({"archived_at":"2026-12-02T20:00:00Z"})")
                     .status,
                 204);
        // Archived posts are compared as well, ids with stamps, since posts() lists live ones only
        // and would miss a changed stamp.
        const QJsonArray before = read("/rest/v1/sms?select=id,archived_at&order=id");
        const RawResponse response = call(function, body);
        QCOMPARE(response.status, status);
        QCOMPARE(details(response).isEmpty() ? code(response) : details(response), reason);
        QCOMPARE(read("/rest/v1/sms?select=id,archived_at&order=id"), before);
    }

    // Ending a show stamps every live post with one stamp, copies the rows' metadata to the
    // show's group with a marker, and leaves the same rows on an empty board.
    void endAShow() {
        const RawResponse ended =
            call("end_board_show", R"({"name":"  Monday night ","row_order":["B","A"]})");
        QCOMPARE(ended.status, 200);
        const QString stamp = QJsonDocument::fromJson("[" + ended.body + "]")[0].toString();
        QVERIFY2(QDateTime::fromString(stamp, Qt::ISODateWithMs).isValid(), ended.body);
        QCOMPARE(posts(), QString());
        // The stamp ends in an offset such as +00:00, and a bare plus in a query can be read as a
        // space, so it is percent-encoded. The five are posts 1 to 5, those of Unsorted included.
        QCOMPARE(read("/rest/v1/sms?select=id&archived_at=eq." + stamp.toUtf8().toPercentEncoding())
                     .size(),
                 5);
        // The post archived before keeps its own stamp.
        QCOMPARE(read("/rest/v1/sms?select=archived_at&id=eq.6").first()["archived_at"].toString(),
                 QStringLiteral("2026-12-01T10:00:00+00:00"));
        // B, known only from its posts, is kept as a row of its own.
        const QString current =
            QStringLiteral(R"(A={"description":"First.","order":1,"title":"Openers"} )"
                           R"(B={"description":"","order":0,"title":""})");
        QCOMPARE(metadata(), current);
        // The group is found under the trimmed name. It holds A and B with the same metadata as
        // the current board, and the marker row __show__ sorted after them.
        const QStringList archived = groupRows("Monday night");
        QCOMPARE(archived.size(), 3);
        QCOMPARE(archived.mid(0, 2).join(u' '), current);
        // Takes everything after the first equals sign, so one inside the JSON would not cut the
        // text short.
        const QJsonObject marker =
            QJsonDocument::fromJson(archived.at(2).section(u'=', 1).toUtf8()).object();
        QVERIFY(archived.at(2).startsWith(u"__show__="));
        QCOMPARE(marker.value("title").toString(), QStringLiteral("Monday night"));
        QCOMPARE(marker.value("ended_at").toString(), stamp);
        QCOMPARE(marker.value("post_count").toInt(), 5);

        // Nothing is left to end; a new post on the board, but the name is taken.
        const RawResponse empty =
            call("end_board_show", R"({"name":"Tuesday","row_order":["B","A"]})");
        QCOMPARE(empty.status, 409);
        QCOMPARE(details(empty), QStringLiteral("show_empty"));
        QCOMPARE(RawHttp::send(m_server.url(), "POST", "/rest/v1/sms",
                               headers(m_server.serviceKey()), R"({"id":9,"content":"n9"})")
                     .status,
                 201);
        const RawResponse taken =
            call("end_board_show", R"({"name":"MONDAY NIGHT","row_order":[]})");
        // Post 9 is on the board by now, so show_empty cannot be the reason; the name clashes with
        // "Monday night" although the case differs.
        QCOMPARE(taken.status, 409);
        QCOMPARE(details(taken), QStringLiteral("show_name_taken"));
        QCOMPARE(posts(), QStringLiteral("9:-:-:-"));

        // A show of one post: no other post shares its stamp, yet it stays with its show.
        const RawResponse one = call("end_board_show", R"({"name":"Tuesday","row_order":[]})");
        QCOMPARE(one.status, 200);
        // The body of the ended show is already a quoted JSON string and goes into the new request
        // as it is.
        const RawResponse restored =
            call("restore_board_post", "{\"post_id\":9,\"archived_at\":" + one.body + "}");
        QCOMPARE(restored.status, 409);
        QCOMPARE(details(restored), QStringLiteral("post_not_restorable"));
    }

    // Undo of a removal: the row under its label at its place, with the posts given that are
    // still in Unsorted, in that order.
    void restoreARemovedRow() {
        QCOMPARE(call("remove_board_row", R"({"row_label":"A"})").body, QByteArray("2"));
        QCOMPARE(posts(), QStringLiteral("1:-:-:0 2:-:-:7 3:-:-:6 4:B:0:0 5::-:5"));
        // Positions are counted over the posts really taken, without gaps: 3 gets 0 and 2 gets 1,
        // while the unknown id, the null and post 4 are passed over without an error.
        const RawResponse restored = call(
            "restore_board_row",
            R"({"row_label":"A","title":" Openers ","description":"First.","post_ids":[3,999,null,4,2],)"
            R"("row_order":["A","B"]})");
        QCOMPARE(restored.status, 200);
        // Post 4 is in B, not in Unsorted: it stays.
        QCOMPARE(restored.body, QByteArray("2"));
        // Locations stay at 7 and 6, where the removal put them, and do not go back to 0. Post 3
        // now carries the plain label "A" without the blanks.
        QCOMPARE(posts(), QStringLiteral("1:-:-:0 2:A:1:7 3:A:0:6 4:B:0:0 5::-:5"));
        QCOMPARE(metadata(),
                 QStringLiteral(R"(A={"description":"First.","order":0,"title":"Openers"} )"
                                R"(B={"description":"","order":1,"title":""})"));
        // The title "Again" is free and the list of posts is empty, so only the label already on
        // the board can cause this refusal.
        const RawResponse again = call(
            "restore_board_row",
            R"({"row_label":"A","title":"Again","description":"","post_ids":[],"row_order":[]})");
        QCOMPARE(again.status, 409);
        QCOMPARE(details(again), QStringLiteral("row_not_restorable"));
    }

    void copyAShowsPostBack() {
        // Ending the show archives the whole starting board, so post 20 is the only live one and
        // its location alone decides where the copy goes.
        QCOMPARE(call("end_board_show", R"({"name":"Monday","row_order":[]})").status, 200);
        QCOMPARE(RawHttp::send(m_server.url(), "POST", "/rest/v1/sms",
                               headers(m_server.serviceKey()),
                               R"({"id":20,"content":"today","location":3.5})")
                     .status,
                 201);
        const RawResponse copied = call("copy_show_post", R"({"post_id":2})");
        QCOMPARE(copied.status, 200);
        const qint64 copy = copied.body.toLongLong();
        // toLongLong() gives 0 for a body that is not a number, so the check for a positive id
        // also catches an error body.
        QVERIFY2(copy > 0 && copy != 2, copied.body);
        // A new live post in Unsorted after the last one, with the content; the original stays
        // in its show.
        QCOMPARE(posts(), QStringLiteral("20:-:-:3.5 %1:-:-:4").arg(copy));
        QCOMPARE(read("/rest/v1/sms?select=content&id=eq." + QByteArray::number(copy))
                     .first()["content"]
                     .toString(),
                 QStringLiteral("a2"));
        QVERIFY(!read("/rest/v1/sms?select=archived_at&id=eq.2").first()["archived_at"].isNull());

        // Only archived posts are copied.
        for (const QByteArray& body :
             {QByteArray(R"({"post_id":20})"), QByteArray(R"({"post_id":999})"),
              QByteArray(R"({"post_id":null})")}) {
            const RawResponse refused = call("copy_show_post", body);
            QCOMPARE(refused.status, 404);
            QCOMPARE(details(refused), QStringLiteral("archived_post_missing"));
        }
        // Two live posts, number 20 and the one copy, show that none of the refused calls added
        // another.
        QCOMPARE(read("/rest/v1/sms?select=id&archived_at=is.null").size(), 2);
    }

    void metadataIsWrittenOnlyThroughTheFunctions() {
        // The anon key that may call the functions may not write the tables behind them, neither
        // the metadata nor a post's stamp.
        const Headers anon = headers(m_server.anonKey());
        QCOMPARE(RawHttp::send(m_server.url(), "POST", "/rest/v1/archive_row_metadata", anon,
                               R"({"row_label":"X","metadata":{"order":0}})")
                     .status,
                 401);
        QCOMPARE(RawHttp::send(m_server.url(), "PATCH",
                               "/rest/v1/archive_row_metadata?row_label=eq.A", anon,
                               R"({"metadata":{}})")
                     .status,
                 401);
        QCOMPARE(RawHttp::send(m_server.url(), "PATCH", "/rest/v1/sms?id=eq.1", anon,
                               R"({"archived_at":"2026-12-01T10:00:00Z"})")
                     .status,
                 401);
        // Without any key even a function call is refused, here with arguments that are otherwise
        // valid.
        QCOMPARE(RawHttp::send(m_server.url(), "POST", "/rest/v1/rpc/add_board_row",
                               {{"Content-Type", "application/json"}},
                               R"({"title":"X","row_order":[]})")
                     .status,
                 401);
    }
};

// Supplies main() with a QCoreApplication and no GUI. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBoardFunctions)
#include "tst_boardfunctions.moc"
