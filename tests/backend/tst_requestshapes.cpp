/*
 * Pins down what the service sends over HTTP and how it reads the answers. Each test gives the
 * shared scripted server a handler, runs one or more service calls to completion, and then
 * inspects the recorded requests, the returned value or the error text. The tests cover reads,
 * writes, status codes, broken connections, repeated loads of the board, cancellation, and the
 * form posts that add links and images. Handlers may refer to a test's local variables, so such a
 * test installs a plain handler again before those variables go away.
 */
#include "answerencoding.h"
#include "awaittask.h"
#include "boardlayout.h"
#include "decodingerror.h"
#include "imagepayload.h"
#include "networkerror.h"
#include "plotboarderror.h"
#include "scriptedserver.h"
#include "supabaseservice.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

using Answer = ScriptedServer::Answer;
using Items = QList<QPair<QString, QString>>;
// Lets QTest carry an optional string as a data column, where an empty optional differs from an
// empty string.
Q_DECLARE_METATYPE(std::optional<QString>)
using Request = ScriptedServer::Request;

namespace {

// Builds a client from just an address and a key; the other settings stay empty. The timeouts of
// three seconds keep a missing answer from stalling the run, and tests with delayed answers choose
// their delays with these values in mind.
SupabaseService serviceFor(const QUrl& url, const QString& key = QStringLiteral("anon-key")) {
    SupabaseService service(SupabaseConfiguration{url.toString(), key, {}, {}, {}, {}, {}});
    service.setTimeouts({3000, 3000, 3000});
    return service;
}

// The query items of a request target, decoded the way a form decoder reads them.
QList<QPair<QString, QString>> queryItems(const Request& request) {
    // Splits before decoding, so an encoded "&" stays inside its value. Each non-empty piece is
    // expected to have an equals sign, and only the first one separates name from value, which
    // keeps later ones such as base64 padding.
    QList<QPair<QString, QString>> items;
    for (const QByteArray& pair : request.query().split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const auto decode = [](QByteArray part) {
            // Plus signs become spaces before the percent codes are decoded. In the other order
            // "C%2B%2B" would first turn into "C++" and then into "C" and two spaces.
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
        };
        items.append({decode(pair.left(equals)), decode(pair.mid(equals + 1))});
    }
    return items;
}

// The board's three answers, as a hosted project gives them (no entity tags), from variables the
// test changes between loads; counts the reads of each table.
struct HostedBoard {
    // The content member is itself JSON held in a string, hence the escaped quotes. Its
    // article-link equals the url in the articles answer below, and that match gives the post its
    // article title.
    QByteArray posts =
        R"([{"id":1,"content":"{\"image-src\":\"https://i.example.com/1.png\",\"article-link\":\"https://news.example.com/a\"}","row_label":"A","row_position":0,"location":null,"users":null,"grid_section":null,"type":null}])";
    QByteArray metadata =
        "[{\"row_label\":\"A\",\"metadata\":{\"title\":\"Openers\",\"description\":\"\"}}]";
    QByteArray articles =
        R"([{"id":"aaaaaaaa-0000-0000-0000-000000000001","url":"https://news.example.com/a","canonical_url":null,"title":"First title","image_url":null,"description":null,"authors":[]}])";

    // The handler keeps a pointer to this object and reads the members at each request. A test can
    // therefore edit a member between loads and see it in the next answer, but the object must
    // outlive the handler.
    ScriptedServer::Handler handler() {
        return [this](const Request& r) {
            if (r.path().endsWith("/sms"))
                return Answer::json(200, posts);
            if (r.path().endsWith("/archive_row_metadata"))
                return Answer::json(200, metadata);
            // Any other path gets the articles, which in a board load is the one remaining table.
            return Answer::json(200, articles);
        };
    }
};

} // namespace

// The server is the only state shared between tests, and init() resets both its request log and
// its handler.
class TestRequestShapes : public QObject {
    Q_OBJECT

    ScriptedServer m_server;

private slots:
    // QTest calls this before each test and before each data row, so requests().first() is the
    // first request of the current row. The default handler answers everything with an empty list.
    void init() {
        m_server.clearRequests();
        m_server.setHandler([](const Request&) { return Answer::json(200, "[]"); });
    }

    void readShape() {
        const SupabaseService service = serviceFor(m_server.url("/base/"));
        TestTask::await(service.fetchStreamSettings());
        const QList<Request> requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        // Refers into the list copied above, so it stays valid when the second fetch adds to the
        // server's own log.
        const Request& r = requests.first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path(), QByteArray("/base/rest/v1/plotboard-settings"));
        // Compared as raw bytes, without decoding: the commas and parentheses have to go out
        // unescaped.
        QCOMPARE(r.query(),
                 QByteArray("select=key,value&key=in.(stream_title,stream_title_ready)"));
        QCOMPARE(r.header("apikey"), QByteArray("anon-key"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer anon-key"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        // A read sends no body and asks for no write result, so neither header belongs on it.
        QVERIFY(!r.hasHeader("Prefer"));
        QVERIFY(!r.hasHeader("Content-Type"));
        // A base without a trailing slash gives the same address.
        TestTask::await(serviceFor(m_server.url("/base")).fetchStreamSettings());
        QCOMPARE(m_server.requests().last().target, r.target);
    }

    void boardQueries() {
        TestTask::await(serviceFor(m_server.url()).fetchPlotboard());
        QStringList targets;
        for (const Request& r : m_server.requests())
            targets << QString::fromUtf8(r.target);
        // The order in which the three reads reach the server is not fixed; sorting makes the
        // comparison independent of it. The full comparison also proves that a load makes exactly
        // three requests.
        targets.sort();
        QCOMPARE(targets, QStringList({
                              "/rest/v1/"
                              "archive_row_metadata?select=row_label,metadata&archive_group=eq.__"
                              "current__&order=row_label.asc",
                              "/rest/v1/"
                              "plotboard-articles?select=id,url,canonical_url,title,image_url,"
                              "description,authors&order=scraped_at.desc",
                              "/rest/v1/"
                              "sms?select=id,content,location,row_label,row_position,users,grid_"
                              "section,type&archived_at=is.null&order=location.asc",
                          }));
    }

    void placementWriteShape() {
        m_server.setHandler([](const Request&) {
            return Answer{Answer::Kind::respond, 204, {}, {}, 0};
        });
        // The id is 2^53 + 1, the first whole number a double cannot hold. Passed through a double
        // it would become 9007199254740992 and address another post.
        TestTask::await(serviceFor(m_server.url())
                            .updatePlacement(9007199254740993LL, QStringLiteral("A"), 3,
                                             std::nullopt, std::nullopt));
        const Request r = m_server.requests().first();
        QCOMPARE(r.method, QByteArray("PATCH"));
        QCOMPARE(r.target, QByteArray("/rest/v1/sms?id=eq.9007199254740993"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.header("Prefer"), QByteArray("return=minimal"));
        // The write asks for no rows back, so it must not demand JSON either; leaving the header
        // out is equally fine.
        QVERIFY(!r.hasHeader("Accept") || r.header("Accept") != "application/json");
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(body.size(), 4);
        QCOMPARE(body.value("row_label").toString(), QStringLiteral("A"));
        QCOMPARE(body.value("row_position").toInteger(), 3);
        // For a member that is absent, value() gives an undefined value, and isNull() is false for
        // that. This passes only if the null is really in the body, which matters because a PATCH
        // leaves columns it does not mention as they were.
        QVERIFY(body.value("location").isNull());
        QVERIFY(body.value("grid_section").isNull());
        QVERIFY(r.body.contains("\"location\":null")); // written out, not left out
    }

    void settingWriteShapes_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("expected");
        // Chooses the method: an existing key is changed with PATCH, a new one is created with
        // POST.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<Items>("query");
        // The base value goes into the filter, so the update matches only while the stored title
        // is still "Old". If someone else has changed it, no row matches and nothing is
        // overwritten.
        QTest::newRow("title with base")
            << "stream_title" << std::optional<QString>("Old") << true << QByteArray("PATCH")
            << Items{{"key", "eq.stream_title"}, {"value", "eq.Old"}};
        // A missing base becomes "is.null", because in SQL comparing with null by equality matches
        // no row.
        QTest::newRow("title never set")
            << "stream_title" << std::optional<QString>() << true << QByteArray("PATCH")
            << Items{{"key", "eq.stream_title"}, {"value", "is.null"}};
        // The flag is filtered by its key alone, so it is written whatever value is stored, even
        // though a base is passed in.
        QTest::newRow("ready flag ignores base")
            << "stream_title_ready" << std::optional<QString>("x") << true << QByteArray("PATCH")
            << Items{{"key", "eq.stream_title_ready"}};
        // With no row to match, the request has no filter at all and the base value is not used.
        QTest::newRow("new key") << "stream_title" << std::optional<QString>("x") << false
                                 << QByteArray("POST") << Items{};
        // A bare "&" would cut the value in two, "#" would end the query, and "+" would be read as
        // a space. The test decodes the query and expects the original text back, including the
        // non-ASCII letter.
        QTest::newRow("reserved characters")
            << "stream_title" << std::optional<QString>("C++ & co = 100% #1; \"é\"") << true
            << QByteArray("PATCH")
            << Items{{"key", "eq.stream_title"}, {"value", "eq.C++ & co = 100% #1; \"é\""}};
    }

    void settingWriteShapes() {
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, expected);
        QFETCH(bool, exists);
        QFETCH(QByteArray, method);
        // The alias is needed here: the comma in QPair<QString, QString> would be taken as a
        // separator between macro arguments.
        QFETCH(Items, query);
        // One returned row means the write landed. Its key is "k", not the key being saved, so the
        // result depends on a row coming back and not on what it says.
        m_server.setHandler(
            [](const Request&) { return Answer::json(200, "[{\"key\":\"k\",\"value\":\"v\"}]"); });
        const bool stored =
            TestTask::await(serviceFor(m_server.url())
                                .saveStreamSetting(key, QStringLiteral("New"), expected, exists));
        QVERIFY(stored);
        const Request r = m_server.requests().first();
        QCOMPARE(r.method, method);
        QCOMPARE(r.path(), QByteArray("/rest/v1/plotboard-settings"));
        QCOMPARE(queryItems(r), query);
        QCOMPARE(r.header("Prefer"), QByteArray("return=representation"));
        // Compared as parsed objects, so the order of the members does not matter.
        QCOMPARE(QJsonDocument::fromJson(r.body).object(),
                 QJsonObject({{"key", key}, {"value", "New"}}));
    }

    // The status is 200 here as well; only the empty list tells that the filter matched no row.
    // The caller gets false and no exception.
    void emptyAnswerMeansTheWriteDidNotLand() {
        m_server.setHandler([](const Request&) { return Answer::json(200, "[]"); });
        QVERIFY(!TestTask::await(serviceFor(m_server.url())
                                     .saveStreamSetting(QStringLiteral("stream_title"),
                                                        QStringLiteral("T"), QStringLiteral("Old"),
                                                        true)));
    }

    void statusRules_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Either a row count, the exact error text, or the word "decode", which accepts a
        // DecodingError with any wording.
        QTest::addColumn<QString>("outcome");
        QTest::newRow("200 empty") << 200 << QByteArray("[]") << "0 rows";
        QTest::newRow("206 decoded") << 206 << QByteArray("[{\"key\":\"a\"}]") << "1 rows";
        // Shows the upper edge of success: 206 is read like 200, while 300 fails although its body
        // is a valid list.
        QTest::newRow("300") << 300 << QByteArray("[]") << "Supabase returned HTTP 300.";
        QTest::newRow("500 with an error document")
            << 500 << QByteArray("{\"code\":\"XX000\"}") << "Supabase returned HTTP 500.";
        QTest::newRow("object instead of array")
            << 200 << QByteArray("{\"key\":\"a\"}")
            << "The data couldn’t be read: expected a JSON array.";
        QTest::newRow("truncated JSON") << 200 << QByteArray("[{\"key\":\"a\"") << "decode";
        QTest::newRow("wrong type") << 200 << QByteArray("[{\"key\":5}]")
                                    << "The data couldn’t be read: “key” is not a string.";
        QTest::newRow("missing member") << 200 << QByteArray("[{\"value\":\"a\"}]")
                                        << "The data couldn’t be read: “key” is missing.";
        // 20,000 opening brackets and no closing one. Such depth must end in an ordinary decoding
        // error and not exhaust the stack.
        QTest::newRow("deep nesting") << 200 << QByteArray(20000, '[') << "decode";
        // The bytes 0xff and 0xfe never occur in valid UTF-8, so the text must be refused and not
        // quietly altered.
        QTest::newRow("invalid UTF-8") << 200 << QByteArray("[{\"key\":\"\xff\xfe\"}]") << "decode";
    }

    void statusRules() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        m_server.setHandler([status, body](const Request&) { return Answer::json(status, body); });
        const SupabaseService service = serviceFor(m_server.url());
        QString result;
        try {
            result = QStringLiteral("%1 rows").arg(
                TestTask::await(service.fetchBrowserLocations()).size());
        } catch (const DecodingError& error) {
            // The error text is dropped only for rows that expect "decode". In other rows a
            // DecodingError must match word for word, and an exception of another type can never
            // produce "decode", because the handler below reports its description.
            result = outcome == u"decode" ? QStringLiteral("decode") : error.description();
        } catch (const std::exception& error) {
            result = localizedDescription(error);
        }
        QCOMPARE(result, outcome);
    }

    void writeWith204AndNoBody() {
        m_server.setHandler([](const Request&) {
            return Answer{Answer::Kind::respond, 204, {}, {}, 0};
        });
        TestTask::await(serviceFor(m_server.url()).updateUsers(std::nullopt, 5));
        // Clearing the users sends an explicit null, and the empty 204 answer has to count as
        // success.
        QCOMPARE(m_server.requests().first().body, QByteArray("{\"users\":null}"));
    }

    // In these cases a connection is made but no HTTP answer comes back, which is reported as
    // status 0. Failing to connect at all is a NetworkError instead, as nothingListening() checks.
    void answersThatAreNotHttp() {
        const SupabaseService service = serviceFor(m_server.url());
        m_server.setHandler([](const Request&) { return Answer::closeConnection(); });
        QCOMPARE(TestText::errorOf([&] { TestTask::await(service.fetchStreamSettings()); }),
                 QStringLiteral("Supabase returned HTTP 0."));
        m_server.setHandler([](const Request&) { return Answer::notHttp(); });
        QCOMPARE(TestText::errorOf([&] { TestTask::await(service.fetchStreamSettings()); }),
                 QStringLiteral("Supabase returned HTTP 0."));
        // The handler from the step above is still in place. The upload meets the same broken
        // answer, but its message names the upload service.
        QCOMPARE(TestText::errorOf([&] {
                     TestTask::await(
                         service.uploadImage(ImagePayload::fromData("GIF89a"), "A", std::nullopt));
                 }),
                 QStringLiteral("The image upload service returned HTTP 0."));
    }

    void timeOut() {
        SupabaseService service = serviceFor(m_server.url());
        // Replaces the three seconds from serviceFor() so that the two waits below stay short.
        service.setTimeouts({300, 300, 300});
        m_server.setHandler([](const Request&) { return Answer::never(); });
        // The call is made twice because each check looks at one thing: first the exception type,
        // then the text.
        QVERIFY_THROWS_EXCEPTION(NetworkError, TestTask::await(service.fetchStreamSettings()));
        QCOMPARE(TestText::errorOf([&] { TestTask::await(service.fetchStreamSettings()); }),
                 QStringLiteral("The request timed out."));
    }

    void nothingListening() {
        QUrl closed = m_server.url();
        // Keeps the server's host but moves to a port where no listener is expected, so the
        // connection is refused.
        closed.setPort(1);
        QVERIFY_THROWS_EXCEPTION(NetworkError,
                                 TestTask::await(serviceFor(closed).fetchStreamSettings()));
    }

    void invalidConfigurationSendsNothing_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "not a url";
        // QUrl reads "localhost" as the scheme and "8787" as the path, so this address is refused
        // much like the one with another scheme.
        QTest::newRow("no scheme") << "localhost:8787";
        QTest::newRow("other scheme") << "ftp://example.com";
    }

    // A board load, a setting write and an added link go through different calls, and all three
    // must report the same configuration error.
    void invalidConfigurationSendsNothing() {
        QFETCH(QString, url);
        const SupabaseService service(SupabaseConfiguration{url, "k", {}, {}, {}, {}, {}});
        const QString invalid = QStringLiteral("The Supabase configuration is invalid.");
        QCOMPARE(TestText::errorOf([&] { TestTask::await(service.fetchPlotboard()); }), invalid);
        QCOMPARE(TestText::errorOf([&] {
                     TestTask::await(service.saveStreamSetting("stream_title", "t", {}, true));
                 }),
                 invalid);
        QCOMPARE(TestText::errorOf(
                     [&] { TestTask::await(service.addPost(QUrl("https://e.com/a"), {}, 0)); }),
                 invalid);
        QVERIFY(m_server.requests().isEmpty());
    }

    void failingReadCancelsTheOthers() {
        // Posts fail at once; the other two answer late. The load fails with the posts error
        // without waiting for them.
        m_server.setHandler([](const Request& r) {
            if (r.path().endsWith("/sms"))
                return Answer::json(503, "{}");
            // The delay of three seconds is what makes waiting visible in the measured time.
            return Answer::json(200, "[]", 3000);
        });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(TestText::errorOf(
                     [&] { TestTask::await(serviceFor(m_server.url()).fetchPlotboard()); }),
                 QStringLiteral("Supabase returned HTTP 503."));
        // The bound lies below both the answers' delay of 3000 ms and the client's timeouts of
        // 3000 ms, so neither of them can have ended the load. Only giving up on the other reads
        // is quick enough.
        QVERIFY2(timer.elapsed() < 2500, "the other reads were waited for");
        // Metadata failing while posts succeed: the metadata error.
        m_server.setHandler([](const Request& r) {
            if (r.path().endsWith("/archive_row_metadata"))
                return Answer::json(401, "{}");
            return Answer::json(200, "[]");
        });
        QCOMPARE(TestText::errorOf(
                     [&] { TestTask::await(serviceFor(m_server.url()).fetchPlotboard()); }),
                 QStringLiteral("Supabase returned HTTP 401."));
    }

    // Answers the same as the last load's keep the snapshot made from them (the very same rows);
    // any change, in any of the three answers, shows in the next load.
    void reloadKeepsTheBoardUntilAnAnswerChanges() {
        HostedBoard hosted;
        m_server.setHandler(hosted.handler());
        const SupabaseService service = serviceFor(m_server.url());
        const PlotboardSnapshot first = TestTask::await(service.fetchPlotboard());
        QCOMPARE(first.rows.first().posts.first().articleTitle,
                 std::optional<QString>("First title"));
        const SupabaseService copy = service; // copies share what was read
        for (int reload = 0; reload < 3; ++reload) {
            const PlotboardSnapshot same = TestTask::await(copy.fetchPlotboard());
            // Stricter than equality: the two lists must share one block of data, so a rebuilt
            // board with equal contents would fail here.
            QVERIFY(same.rows.isSharedWith(first.rows));
            QCOMPARE(same, first);
        }
        // These answers carry no entity tag, so there is nothing to send back. The unchanged board
        // was recognised without the server's help.
        QVERIFY(!m_server.requests().last().hasHeader("If-None-Match"));

        // From here on one answer changes at a time, and each load has to combine the new answer
        // with the two that stayed the same.
        hosted.articles.replace("First title", "Second title");
        const PlotboardSnapshot article = TestTask::await(service.fetchPlotboard());
        QCOMPARE(article.rows.first().posts.first().articleTitle,
                 std::optional<QString>("Second title"));
        hosted.metadata.replace("Openers", "Closers");
        const PlotboardSnapshot titled = TestTask::await(service.fetchPlotboard());
        QCOMPARE(titled.rows.first().title, QStringLiteral("Closers"));
        // A new row title must leave the posts as they were, including the article title from the
        // previous step.
        QCOMPARE(titled.rows.first().posts, article.rows.first().posts);
        // Two edits in one answer: an additional member "x", which must do no harm, and a user,
        // which must show up.
        hosted.posts.replace("\"row_position\":0", "\"row_position\":0,\"x\":1")
            .replace("\"users\":null", "\"users\":\"brix\"");
        const PlotboardSnapshot assigned = TestTask::await(service.fetchPlotboard());
        QCOMPARE(assigned.rows.first().posts.first().users, std::optional<QString>("brix"));
        QCOMPARE(assigned.rows.first().title, QStringLiteral("Closers"));
        // A fresh client reads everything anew and agrees.
        QCOMPARE(TestTask::await(serviceFor(m_server.url()).fetchPlotboard()), assigned);

        // A failed load keeps nothing: the next one fails the same way, then recovers.
        const QByteArray good = hosted.posts;
        // The id is now text where a whole number is required. Loading twice shows that the bad
        // answer is not remembered as an unchanged one, which could otherwise bring back the old
        // board on the second try.
        hosted.posts = R"([{"id":"one"}])";
        for (int i = 0; i < 2; ++i)
            QCOMPARE(TestText::errorOf([&] { TestTask::await(service.fetchPlotboard()); }),
                     QStringLiteral("The data couldn’t be read: “id” is not a 64-bit integer."));
        hosted.posts = good;
        QCOMPARE(TestTask::await(service.fetchPlotboard()), assigned);
        // The previous handler points into the local board, so it is replaced before that board is
        // destroyed.
        m_server.setHandler([](const Request&) { return Answer::json(200, "[]"); });
    }

    // A backend that tags its answers is asked whether they changed; its "304 Not Modified"
    // keeps the last answer. A 304 the client did not ask for is a failure like any other.
    void notModifiedAnswers() {
        HostedBoard hosted;
        int notModified = 0;
        // Wraps the board's own handler with tagging. It refers to two local variables, so it must
        // not stay installed after the test.
        m_server.setHandler([&hosted, &notModified, inner = hosted.handler()](const Request& r) {
            Answer answer = inner(r);
            // The tag is derived from the body, so it changes exactly when the test edits an
            // answer. The quotes are part of the tag's syntax in HTTP.
            const QByteArray tag = "\"" + QByteArray::number(qHash(answer.body)) + "\"";
            if (r.header("If-None-Match") == tag) {
                ++notModified;
                return Answer{Answer::Kind::respond, 304, {}, {{"ETag", tag}}, 0};
            }
            answer.headers.append({"ETag", tag});
            return answer;
        });
        const SupabaseService service = serviceFor(m_server.url());
        const PlotboardSnapshot first = TestTask::await(service.fetchPlotboard());
        // A first load has no tags to send, so the server cannot reply that nothing changed.
        QCOMPARE(notModified, 0);
        const PlotboardSnapshot same = TestTask::await(service.fetchPlotboard());
        // One 304 for each of the three tables.
        QCOMPARE(notModified, 3);
        QVERIFY(same.rows.isSharedWith(first.rows));
        hosted.posts.replace("\"users\":null", "\"users\":\"calum\"");
        const PlotboardSnapshot changed = TestTask::await(service.fetchPlotboard());
        // Three from the second load and two from this one: only the posts were edited, so
        // metadata and articles are confirmed again, 3 + 2 = 5.
        QCOMPARE(notModified, 5);
        QCOMPARE(changed.rows.first().posts.first().users, std::optional<QString>("calum"));

        // The new client below has no earlier answer to fall back on. This handler also takes the
        // place of the one that refers to local variables.
        m_server.setHandler([](const Request&) {
            return Answer{Answer::Kind::respond, 304, {}, {}, 0};
        });
        QCOMPARE(TestText::errorOf(
                     [&] { TestTask::await(serviceFor(m_server.url()).fetchPlotboard()); }),
                 QStringLiteral("Supabase returned HTTP 304."));
    }

    // A gzip answer is unpacked before it is read.
    void gzipAnswer() {
        HostedBoard hosted;
        m_server.setHandler([inner = hosted.handler()](const Request& r) {
            Answer answer = inner(r);
            // The body is compressed and the header added together; the client needs the header to
            // know that the bytes must be unpacked.
            answer.body = AnswerEncoding::gzip(answer.body);
            answer.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
            return answer;
        });
        const PlotboardSnapshot board =
            TestTask::await(serviceFor(m_server.url()).fetchPlotboard());
        // Row A holds post 1 and the ungrouped row is empty, so all of the board's data came
        // through the unpacking.
        QCOMPARE(TestText::layout(board), QStringLiteral("A[1] _ungrouped[]"));
        // The server may only compress if the client offers it, so the request has to announce
        // gzip.
        QVERIFY(m_server.requests().first().header("Accept-Encoding").contains("gzip"));
        // Lets go of the handler that still points to the local board.
        m_server.setHandler([](const Request&) { return Answer::json(200, "[]"); });
    }

    void cancelledLoad() {
        m_server.setHandler([](const Request&) { return Answer::json(200, "[]", 5000); });
        CancellationToken token;
        // The timer holds a copy of the token, so cancelling has to reach the copy handed to the
        // load. At 100 ms it comes well before the timeouts of 3000 ms and the answer at 5000 ms,
        // which makes the exception type a clear sign of cancellation.
        QTimer::singleShot(100, [token] { token.cancel(); });
        QVERIFY_THROWS_EXCEPTION(CancelledError,
                                 TestTask::await(serviceFor(m_server.url()).fetchPlotboard(token)));
    }

    void ingestionShape() {
        // Chosen to be awkward in a form: it has a bare plus, an encoded plus, an ampersand and a
        // fragment, all of which must arrive as part of one value.
        const QUrl link("https://example.com/a?q=C++&x=1%2B2#frag");
        m_server.setHandler([](const Request&) {
            return Answer{Answer::Kind::respond, 200, "<Response/>", {}, 0};
        });
        TestTask::await(serviceFor(m_server.url("/project")).addPost(link, std::nullopt, 0));
        QCOMPARE(m_server.requests().size(), 1); // no target row: one request only
        const Request r = m_server.requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        // The base path "/project" is not kept: the form goes to /api/sms at the root of the
        // server.
        QCOMPARE(r.path(), QByteArray("/api/sms"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // The board's key belongs to the database requests and must not be sent with the form.
        QVERIFY(!r.hasHeader("apikey"));
        QVERIFY(!r.hasHeader("Authorization"));
        // Puts the form body where a query would stand, so queryItems() can decode it by the same
        // rules.
        const Request asForm{r.method, "/?" + r.body, {}, {}};
        const QList<QPair<QString, QString>> form = queryItems(asForm);
        QCOMPARE(form.size(), 4);
        // One round of decoding must give the encoded link back. Its "1%2B2" therefore travels as
        // "1%252B2" and comes out as "1%2B2", not as "1+2".
        QCOMPARE(form[0], (QPair<QString, QString>("Body", link.toString(QUrl::FullyEncoded))));
        QCOMPARE(form[1].first, QStringLiteral("From"));
        QCOMPARE(form[2].first, QStringLiteral("To"));
        QCOMPARE(form[3].first, QStringLiteral("MessageSid"));
        // A fixed prefix followed by 32 upper-case hexadecimal digits.
        QVERIFY(QRegularExpression("^SMplotboard[0-9A-F]{32}$").match(form[3].second).hasMatch());
        // A form decoder turns a bare plus into a space, so each real plus has to be sent as
        // "%2B".
        QVERIFY(!r.body.contains('+'));
    }

    void configuredDeploymentData() {
        // The board address leads to a port where nothing is expected to answer, while the form
        // address is the scripted server. The call can succeed only if it uses the configured form
        // address.
        SupabaseService service(SupabaseConfiguration{"http://127.0.0.1:1",
                                                      "k",
                                                      m_server.url("/hooks/sms").toString(),
                                                      "https://text.example.com/site/",
                                                      "+441234",
                                                      "+449876",
                                                      {}});
        service.setTimeouts({3000, 3000, 3000});
        m_server.setHandler([](const Request&) {
            return Answer{Answer::Kind::respond, 200, {}, {}, 0};
        });
        TestTask::await(service.addPost(QUrl("https://e.com/a"), std::nullopt, 0));
        const Request r = m_server.requests().first();
        QCOMPARE(r.path(), QByteArray("/hooks/sms"));
        // The configured numbers begin with a plus, which has to be escaped to survive form
        // decoding.
        QVERIFY(r.body.contains("From=%2B441234"));
        QVERIFY(r.body.contains("To=%2B449876"));
        QCOMPARE(service.articleTextSite(), QUrl("https://text.example.com/site/"));
    }

    void imageFormShape() {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Only the form post is refused; other requests get an empty list. The error must
        // therefore come from the upload step and carry its status, 413.
        m_server.setHandler([](const Request& r) {
            if (r.path() == "/api/sms")
                return Answer{Answer::Kind::respond, 413, "too big", {}, 0};
            return Answer::json(200, "[]");
        });
        QCOMPARE(TestText::errorOf([&] {
                     TestTask::await(
                         serviceFor(m_server.url())
                             .uploadImage(ImagePayload::fromData(png), "A", std::nullopt));
                 }),
                 QStringLiteral("The image upload service returned HTTP 413."));
        const Request r = m_server.requests().first();
        const QList<QPair<QString, QString>> form =
            queryItems(Request{r.method, "/?" + r.body, {}, {}});
        QStringList names;
        for (const auto& [name, value] : form)
            names << name;
        // The order of the fields is checked too, and the later checks rely on it by reading
        // positions 4 to 6.
        QCOMPARE(names, QStringList({"Body", "From", "To", "MessageSid", "NumMedia",
                                     "MediaContentType0", "MediaUrl0"}));
        QCOMPARE(form[4].second, QStringLiteral("1"));
        QCOMPARE(form[5].second, QStringLiteral("image/png"));
        // The picture is far below the size limit, so it is sent as the same PNG bytes, written as
        // a data address in base64.
        QCOMPARE(form[6].second,
                 QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
        // Base64 text can itself contain plus signs; sent bare they would become spaces and spoil
        // the picture.
        QVERIFY(!r.body.contains('+'));
    }
};

QTEST_GUILESS_MAIN(TestRequestShapes)
#include "tst_requestshapes.moc"
