/*
 * Drives SupabaseService against a server process started for the run and checks the effect in the
 * stored rows. The first slot starts the server, builds the client and seeds posts, articles and
 * row titles with the service key; the tests then act through the client and mostly verify through
 * plain HTTP reads that do not pass through it. All tests share one database and run in
 * declaration order, so later ones count on the posts that earlier ones added or moved. Adding,
 * removing or reordering a test can therefore change the positions and ids expected further down.
 */
#include "awaittask.h"
#include "boardlayout.h"
#include "imagepayload.h"
#include "plotboarderror.h"
#include "rawhttp.h"
#include "serverprocess.h"
#include "supabaseservice.h"
#include "testimages.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

// The backend client against the real local backend.
class TestSupabaseService : public QObject {
    Q_OBJECT

    ServerProcess m_server;
    // Optional because the client needs the URL and key of a running server, which exist only once
    // initTestCase has started it.
    std::optional<SupabaseService> m_service;

    // Sends a request with the service key, around the client under test, to seed or alter rows.
    // Nothing is checked here: callers compare the status themselves, 201 for an insert and 204
    // for a PATCH.
    RawResponse serviceWrite(const QByteArray& method, const QByteArray& target,
                             const QByteArray& body) {
        return RawHttp::send(
            m_server.url(), method, target,
            {{"apikey", m_server.serviceKey()}, {"Content-Type", "application/json"}}, body);
    }

    // Reads with the anonymous key, as the client does. A body that is not a JSON array, such as
    // an error object, comes out as an empty array, so a refused read looks the same as one with
    // no rows.
    QJsonArray read(const QByteArray& target) {
        return QJsonDocument::fromJson(
                   RawHttp::send(m_server.url(), "GET", target, {{"apikey", m_server.anonKey()}})
                       .body)
            .array();
    }

    // An id with no row gives an empty object, whose values are undefined rather than null.
    // Archived posts are found too, since there is no filter on archived_at.
    QJsonObject post(qint64 id) {
        return read("/rest/v1/"
                    "sms?select=id,row_label,row_position,location,grid_section,users&id=eq." +
                    QByteArray::number(id))
            .first()
            .toObject();
    }

    // "id:label:position:location" for every live post of a row, in board order.
    QStringList placements(const QString& label) {
        QStringList result;
        // Unsorted posts have no label and are ordered by location, labelled ones by row_position,
        // with the id settling ties in both. The label is matched exactly, so "C" does not find a
        // post stored under " C ", and it is percent-encoded to keep reserved characters from
        // breaking the query.
        const QByteArray filter =
            label == PlotboardRow::unsortedID
                ? "row_label=is.null&order=location.asc,id"
                : "row_label=eq." + QUrl::toPercentEncoding(label) + "&order=row_position.asc,id";
        for (const QJsonValue& v :
             read("/rest/v1/sms?select=id,row_label,row_position,location&archived_at=is.null&" +
                  filter)) {
            const QJsonObject o = v.toObject();
            // Null is written as a dash to tell it apart from a real 0. Seeded post 7, with no
            // label or position and location 2, reads "7:-:-:2".
            result << QStringLiteral("%1:%2:%3:%4")
                          .arg(o.value("id").toInteger())
                          .arg(o.value("row_label").isNull() ? "-"
                                                             : o.value("row_label").toString())
                          .arg(o.value("row_position").isNull()
                                   ? "-"
                                   : QString::number(o.value("row_position").toInteger()))
                          .arg(o.value("location").isNull()
                                   ? "-"
                                   : QString::number(o.value("location").toDouble()));
        }
        return result;
    }

    static QByteArray png(const QImage& image) { return TestImages::encoded(image); }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        // The values are matched to members by their order: the address, the anonymous key, then
        // five settings left empty. A member inserted ahead of these in the struct would shift
        // them.
        m_service.emplace(SupabaseConfiguration{
            m_server.url().toString(), QString::fromUtf8(m_server.anonKey()), {}, {}, {}, {}, {}});
        const QString media = m_server.url().toString() + "/media/x.png";
        // Each post stands for one case. Posts 4, 5 and 6 must stay off the board: an unmatched
        // article link with a relative image, an archived post, and one with no content. Labels
        // "10" and "9", and "b" beside " C ", test the order of rows; posts 11 to 13 test the
        // order within one. Every %1 is filled with the same image address by the single arg call.
        const QByteArray posts =
            QStringLiteral(
                "["
                "{\"id\":1,\"content\":\"{\\\"tweet-link\\\":\\\"https://x.com/a/status/"
                "1\\\",\\\"image-src\\\":\\\"%1\\\"}\",\"row_label\":\"A\",\"row_position\":1,"
                "\"users\":\"brix,calum\",\"type\":\"tweet\",\"location\":null,\"grid_section\":"
                "null,\"archived_at\":null},"
                "{\"id\":2,\"content\":\"{\\\"article-link\\\":\\\"http://www.News.example.com/"
                "story/"
                "?utm=1\\\"}\",\"row_label\":\"A\",\"row_position\":0,\"grid_section\":\"top\"},"
                "{\"id\":3,\"content\":\" word \\n\",\"row_label\":\" C \",\"type\":\"Text\"},"
                "{\"id\":4,\"content\":\"{\\\"article-link\\\":\\\"https://nomatch.example.com/"
                "a\\\",\\\"image-src\\\":\\\"/media/x.png\\\"}\",\"row_label\":\"A\"},"
                "{\"id\":5,\"content\":\"{\\\"image-src\\\":\\\"%1\\\"}\",\"row_label\":\"A\","
                "\"archived_at\":\"2026-01-01T00:00:00Z\"},"
                "{\"id\":6,\"row_label\":\"A\"},"
                "{\"id\":7,\"content\":\"{\\\"image-src\\\":\\\"%1\\\"}\",\"location\":2,\"type\":"
                "\"user-media\"},"
                "{\"id\":8,\"content\":\"{\\\"tweet-link\\\":\\\"https://x.com/b/status/"
                "8\\\",\\\"image-src\\\":\\\"%1\\\"}\",\"location\":1,\"users\":\"brix\"},"
                "{\"id\":9,\"content\":\"{\\\"image-src\\\":\\\"%1\\\"}\",\"row_label\":\"10\"},"
                "{\"id\":10,\"content\":\"{\\\"image-src\\\":\\\"%1\\\"}\",\"row_label\":\"9\"},"
                "{\"id\":11,\"content\":\"{\\\"image-src\\\":\\\"%1\\\"}\",\"row_label\":\"b\","
                "\"row_position\":2,\"location\":5},"
                "{\"id\":12,\"content\":\"{\\\"image-src\\\":\\\"%1\\\"}\",\"row_label\":\"b\","
                "\"row_position\":0,\"location\":5},"
                "{\"id\":13,\"content\":\"{\\\"image-src\\\":\\\"%1\\\"}\",\"row_label\":\"b\","
                "\"row_position\":0,\"location\":1}"
                "]")
                .arg(media)
                .toUtf8();
        // The posts name different keys: the columns are named, as PostgREST requires then.
        QCOMPARE(serviceWrite("POST",
                              "/rest/v1/sms?columns=id,content,row_label,row_position,users,type,"
                              "location,grid_section,archived_at",
                              posts)
                     .status,
                 201);
        const QByteArray articles =
            "[{\"id\":\"aaaaaaaa-0000-0000-0000-000000000001\",\"url\":\"https://news.example.com/"
            "story\","
            "\"title\":\" Older "
            "\",\"canonical_url\":null,\"description\":null,\"image_url\":\"https://"
            "img.example.com/old.jpg\",\"authors\":[],"
            "\"summary\":\"Short.\",\"body_text\":\"The whole "
            "text.\",\"scraped_at\":\"2026-01-01T00:00:00Z\"},"
            "{\"id\":\"aaaaaaaa-0000-0000-0000-000000000002\",\"url\":\"https://"
            "elsewhere.example.com/x\","
            "\"canonical_url\":\"https://news.example.com/story/\",\"title\":\" Newer "
            "\",\"description\":\" D \","
            "\"image_url\":\" https://img.example.com/new.jpg \",\"authors\":[\" Ada \",\"\"],"
            "\"summary\":null,\"body_text\":\"Body "
            "only.\",\"scraped_at\":\"2026-02-01T00:00:00Z\"}]";
        QCOMPARE(serviceWrite("POST", "/rest/v1/plotboard-articles", articles).status, 201);
        // Row A has two entries, and only the "__current__" one may give the board its title;
        // "Old" belongs to another archive group.
        QCOMPARE(
            serviceWrite("POST", "/rest/v1/archive_row_metadata",
                         "[{\"row_label\":\"A\",\"archive_group\":\"__current__\",\"metadata\":{"
                         "\"title\":\" Openers \",\"description\":\" First. \"}},"
                         "{\"row_label\":\"A\",\"archive_group\":\"old\",\"metadata\":{\"title\":"
                         "\"Old\",\"description\":\"\"}}]")
                .status,
            201);
    }

    void loadsTheBoard() {
        const PlotboardSnapshot board = TestTask::await(m_service->fetchPlotboard());
        // Number labels sort by value, so 9 comes before 10, and the others ignore case, so b
        // comes before C; Unsorted is last. In row b posts 12 and 13 share position 0, and
        // location 1 puts 13 ahead of 12 with location 5, although its id is higher.
        QCOMPARE(TestText::layout(board),
                 QStringLiteral("9[10] 10[9] A[2,1] b[13,12,11] C[3] _ungrouped[8,7]"));
        const PlotboardRow& a = board.rows[2];
        QCOMPARE(a.title, QStringLiteral("Openers"));
        QCOMPARE(a.description, QStringLiteral("First."));
        const PlotboardPost& article = a.posts[0];
        // Matched through the canonical address to the newest-scraped article.
        QCOMPARE(article.articleTitle, std::optional<QString>("Newer"));
        QCOMPARE(article.imageURL, QUrl("https://img.example.com/new.jpg"));
        QCOMPARE(article.articleAuthors, QStringList{"Ada"});
        QCOMPARE(article.gridSection, std::optional<QString>("top"));
        QCOMPARE(article.articleID, QUuid("aaaaaaaa-0000-0000-0000-000000000002"));
        const PlotboardPost& text = board.rows[4].posts[0];
        // The post keeps its label as stored, padding included, while the row it is grouped under
        // is plain C in the layout above.
        QCOMPARE(text.rowLabel, std::optional<QString>(" C "));
        // A text post has no link of its own, so its destination is built from its id, here 3.
        QCOMPARE(text.destinationURL.path(), QStringLiteral("/text/3"));
        QCOMPARE(text.textContent, std::optional<QString>("word"));
        QCOMPARE(board.rows.last().title, QStringLiteral("Unsorted"));
    }

    // Against the local server, which tags its answers: an unchanged reload keeps the very same
    // rows (every read answered "not modified"); a change in an article alone, or in a row's
    // title alone, shows in the next load.
    void reloadsSeeOnlyChanges() {
        // One client makes every load in this test, so each reload has an earlier answer of the
        // same object to be compared with.
        const SupabaseService service(m_service->configuration());
        const PlotboardSnapshot first = TestTask::await(service.fetchPlotboard());
        for (int reload = 0; reload < 3; ++reload) {
            const PlotboardSnapshot same = TestTask::await(service.fetchPlotboard());
            // Sharing is stricter than equality: both lists must use the same storage, which rows
            // rebuilt with equal contents would not.
            QVERIFY(same.rows.isSharedWith(first.rows));
            QCOMPARE(same, first);
        }

        QCOMPARE(
            serviceWrite("PATCH",
                         "/rest/v1/plotboard-articles?id=eq.aaaaaaaa-0000-0000-0000-000000000002",
                         R"({"title":"Renamed"})")
                .status,
            204);
        const PlotboardSnapshot renamed = TestTask::await(service.fetchPlotboard());
        QCOMPARE(renamed.rows[2].posts[0].articleTitle, std::optional<QString>("Renamed"));
        QCOMPARE(serviceWrite(
                     "PATCH",
                     "/rest/v1/archive_row_metadata?row_label=eq.A&archive_group=eq.__current__",
                     R"({"metadata":{"title":"Closers","description":""}})")
                     .status,
                 204);
        const PlotboardSnapshot retitled = TestTask::await(service.fetchPlotboard());
        QCOMPARE(retitled.rows[2].title, QStringLiteral("Closers"));
        // Only the title came from the changed metadata, so the posts must equal those of the load
        // before.
        QCOMPARE(retitled.rows[2].posts, renamed.rows[2].posts);
        // Put back for the tests that follow.
        serviceWrite("PATCH",
                     "/rest/v1/plotboard-articles?id=eq.aaaaaaaa-0000-0000-0000-000000000002",
                     R"({"title":" Newer "})");
        serviceWrite("PATCH",
                     "/rest/v1/archive_row_metadata?row_label=eq.A&archive_group=eq.__current__",
                     R"({"metadata":{"title":" Openers ","description":" First. "}})");
        // Equality is enough here, as the rows were rebuilt in between. It also proves that the
        // shared data is back as seeded before the next test runs.
        QCOMPARE(TestTask::await(service.fetchPlotboard()), first);
    }

    void addPostIntoRows() {
        // An X link with "+" and "=" in its query: found again after hydration.
        const QUrl link("https://x.com/someone/status/777?s=C++&t=a=b");
        // Index 99 is past the end and is taken as the end of the row.
        TestTask::await(m_service->addPost(link, QStringLiteral("A"), 99));
        QStringList a = placements("A");
        QCOMPARE(a.size(),
                 5); // 2, 4, 6, 1 (4 and 6 are live though off the board), then the new one
        // Five live posts are numbered from 0, so the last has position 4. The board shows only
        // posts 2 and 1 in this row, yet the hidden ones count towards the position.
        QVERIFY(a.last().endsWith(":A:4:-"));
        QVERIFY(a[0].startsWith("2:A:0:-"));

        TestTask::await(
            m_service->addPost(QUrl("https://x.com/someone/status/778"), QStringLiteral("A"), -5));
        a = placements("A");
        QCOMPARE(a.size(), 6);
        // The index -5 is taken as 0: the new post goes to the front and post 2 moves from
        // position 0 to 1.
        QVERIFY(a[0].endsWith(":A:0:-"));
        QVERIFY(a[1].startsWith("2:A:1:-"));
        const qint64 first = a[0].section(u':', 0, 0).toLongLong();
        // Seeded ids end at 13, so a higher one proves that the post in front was created by the
        // call.
        QVERIFY(first > 13);

        TestTask::await(m_service->addPost(QUrl("https://x.com/someone/status/779"),
                                           PlotboardRow::unsortedID, 1));
        const QStringList unsorted = placements(PlotboardRow::unsortedID);
        QCOMPARE(unsorted.size(), 3);
        // In the Unsorted row the order is kept in location, and the insert renumbers it from 0:
        // post 8 goes from 1 to 0, the new post gets 1, and post 7 keeps 2. Label and position
        // stay null.
        QCOMPARE(unsorted[0], QStringLiteral("8:-:-:0"));
        QVERIFY(unsorted[1].endsWith(":-:-:1"));
        QCOMPARE(unsorted[2], QStringLiteral("7:-:-:2"));
    }

    void addPostThatCannotBeFound() {
        // The ingestion stores the link as sent; the client then looks it up character for
        // character. A link the server cannot turn into a post is refused at ingestion.
        QCOMPARE(TestText::errorOf([&] {
                     TestTask::await(
                         m_service->addPost(QUrl("ftp://example.com/x"), QStringLiteral("A"), 0));
                 }),
                 QStringLiteral("Supabase returned HTTP 400."));
    }

    // The last argument of movePost is the post to land in front of, and nullopt means the end of
    // the row. The steps build on each other, and the rows left here are the ones uploadImages
    // starts from.
    void movePosts() {
        // Across rows, in front of a post.
        TestTask::await(m_service->movePost(10, QStringLiteral("b"), 12));
        // Row b was 13, 12, 11. The whole row is renumbered from 0 and its locations are cleared,
        // also for posts that were not moved: post 13 had location 1 and now shows a dash.
        QCOMPARE(placements("b"), QStringList({"13:b:0:-", "10:b:1:-", "12:b:2:-", "11:b:3:-"}));
        // Into a new row: one write.
        TestTask::await(m_service->movePost(9, QStringLiteral("Z"), std::nullopt));
        QCOMPARE(placements("Z"), QStringList({"9:Z:0:-"}));
        // Padded stored labels are found and rewritten without the padding.
        TestTask::await(m_service->movePost(13, QStringLiteral("C"), 3));
        // Post 3 was stored under " C ", which this exact lookup would miss, so its presence shows
        // that its label was rewritten as well.
        QCOMPARE(placements("C"), QStringList({"13:C:0:-", "3:C:1:-"}));
        // In front of itself: nothing.
        const QStringList before = placements("b");
        TestTask::await(m_service->movePost(12, QStringLiteral("b"), 12));
        QCOMPARE(placements("b"), before);
        // In front of a post of another row: refused before anything is written.
        QCOMPARE(
            TestText::errorOf(
                [&] { TestTask::await(m_service->movePost(12, QStringLiteral("b"), 3)); }),
            QStringLiteral("The link was hydrated, but the resulting post could not be found."));
        QCOMPARE(placements("b"), before);
        QCOMPARE(
            TestText::errorOf([&] {
                // Post 5 is archived, so it counts as not found even though its row still exists.
                TestTask::await(m_service->movePost(5, QStringLiteral("b"), std::nullopt));
            }),
            QStringLiteral("The link was hydrated, but the resulting post could not be found."));
        // Into the Unsorted row.
        TestTask::await(m_service->movePost(12, PlotboardRow::unsortedID, std::nullopt));
        QVERIFY(placements(PlotboardRow::unsortedID).last().startsWith("12:-:-:"));
        // QJsonValue() is JSON null, which differs from the undefined value of a missing key, so
        // the post has to be found and carry the column.
        QCOMPARE(post(12).value("grid_section"), QJsonValue());
    }

    void uploadImages() {
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(QColor(0x12, 0x34, 0x56));
        TestTask::await(m_service->uploadImage(ImagePayload::fromData(png(small)),
                                               QStringLiteral("Z"), std::nullopt));
        QStringList z = placements("Z");
        QCOMPARE(z.size(), 2);
        // Post 9 was alone in row Z at position 0, so an upload without a target lands at 1.
        QVERIFY(z.last().endsWith(":Z:1:-"));

        // Exactly 3,000,000 bytes: replacing eight bytes with the eight of the PNG signature
        // leaves the size as it was. Only zeros follow, so there is no picture to decode and
        // encode again, and the upload has to succeed all the same.
        QByteArray exactly(3'000'000, '\0');
        exactly.replace(0, 8, "\x89PNG\r\n\x1a\n");
        TestTask::await(
            m_service->uploadImage(ImagePayload::fromData(exactly), QStringLiteral("Z"), 9));
        z = placements("Z");
        QCOMPARE(z.size(), 3);
        // The upload was placed in front of post 9, which moves from index 0 to 1.
        QVERIFY(z[1].startsWith("9:"));

        QImage photo(2600, 2000, QImage::Format_RGB32);
        // Random pixels hardly compress, so the PNG of these 5.2 million pixels stays large. The
        // fixed seed gives the same image on each run.
        QRandomGenerator random(3);
        for (int y = 0; y < photo.height(); ++y) {
            // Format_RGB32 stores a pixel as one 32-bit value with 0xff in the top byte, which is
            // why a row can be written as quint32 and that byte is set by hand.
            auto* line = reinterpret_cast<quint32*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        const QByteArray large = png(photo);
        // A condition of the test itself: at or below this size the upload would not show how a
        // large image is made smaller.
        QVERIFY(large.size() > 3'000'000);
        TestTask::await(m_service->uploadImage(ImagePayload::fromData(large),
                                               PlotboardRow::unsortedID, std::nullopt));
        // Ids grow, so the highest one of this type is the upload just made, not the seeded post
        // 7.
        const QJsonArray uploaded =
            read("/rest/v1/sms?select=content&type=eq.user-media&order=id.desc&limit=1");
        // The content column is a string that itself holds JSON, so it is parsed a second time to
        // get at the image address.
        const QUrl image(QJsonDocument::fromJson(
                             uploaded.first().toObject().value("content").toString().toUtf8())
                             .object()
                             .value("image-src")
                             .toString());
        const RawResponse stored = RawHttp::send(m_server.url(), "GET", image.path().toUtf8());
        // The client was given a PNG and the server holds a JPEG: the large image was encoded
        // again on the way, and its width of 2600 must have come down to 2048 or less.
        QCOMPARE(stored.header("Content-Type"), QByteArray("image/jpeg"));
        QVERIFY(QImage::fromData(stored.body).width() <= 2048);

        // Counts all posts, archived ones included, so that a post left behind by the failed
        // upload would show in any row.
        const qsizetype count = read("/rest/v1/sms?select=id").size();
        QCOMPARE(TestText::errorOf([&] {
                     TestTask::await(m_service->uploadImage(
                         ImagePayload::fromData(QByteArray(4'000'000, 'x')), "Z", std::nullopt));
                 }),
                 QStringLiteral("The image upload completed without returning a post."));
        QCOMPARE(read("/rest/v1/sms?select=id").size(), count);
    }

    void streamSettings() {
        const QString title = QStringLiteral("C++ & co = 100% #1; \"quoted\" é");
        // The last two arguments are the value expected in the store and whether the setting
        // already exists. With false the call inserts, which is why the same call for an existing
        // key ends in a 409 below.
        QVERIFY(TestTask::await(
            m_service->saveStreamSetting("stream_title", title, std::nullopt, false)));
        QCOMPARE(TestText::errorOf([&] {
                     TestTask::await(
                         m_service->saveStreamSetting("stream_title", "x", std::nullopt, false));
                 }),
                 QStringLiteral("Supabase returned HTTP 409."));
        // The guard matches the exact stored text, reserved characters and all.
        QVERIFY(
            TestTask::await(m_service->saveStreamSetting("stream_title", "Second", title, true)));
        // The store now holds "Second", so a write that still expects the old title changes
        // nothing and returns false instead of raising an error.
        QVERIFY(
            !TestTask::await(m_service->saveStreamSetting("stream_title", "Third", title, true)));
        // No expected value is not a wildcard: it does not match the stored "Second".
        QVERIFY(!TestTask::await(
            m_service->saveStreamSetting("stream_title", "Third", std::nullopt, true)));
        QVERIFY(TestTask::await(
            m_service->saveStreamSetting("stream_title_ready", "true", std::nullopt, false)));
        // This key is written without the guard: the stored value is "true", not "anything", and
        // the write still goes through.
        QVERIFY(TestTask::await(
            m_service->saveStreamSetting("stream_title_ready", "false", "anything", true)));

        const QList<PlotboardSetting> settings = TestTask::await(m_service->fetchStreamSettings());
        QCOMPARE(settings.size(), 2);
        // The loop picks the expected value by key, so the test does not depend on the order in
        // which the two settings arrive.
        for (const PlotboardSetting& s : settings)
            QCOMPARE(s.value,
                     std::optional<QString>(s.key == u"stream_title" ? "Second" : "false"));
        QVERIFY(TestTask::await(m_service->fetchBrowserLocations()).isEmpty());
    }

    // Assigning a host to a post adds the name there and takes it off the others that list it.
    // Each step starts from the users left by the one before.
    void assignment() {
        // Post 1 lists both hosts; brix moves to post 7.
        TestTask::await(m_service->assignUser(QStringLiteral("brix"), 7));
        QCOMPARE(post(1).value("users").toString(), QStringLiteral("calum"));
        QCOMPARE(post(7).value("users").toString(), QStringLiteral("brix"));
        // Removing the last name stores null rather than an empty string.
        QVERIFY(post(8).value("users").isNull()); // listed only brix
        // Stray spaces and empty pieces are read as names and rewritten only when changed.
        QCOMPARE(
            serviceWrite("PATCH", "/rest/v1/sms?id=eq.2", "{\"users\":\" calum ,, brix \"}").status,
            204);
        TestTask::await(m_service->assignUser(QStringLiteral("calum"), 2));
        // Post 2 already listed calum, so its text is left as it was, stray commas and spaces
        // included, while post 1 loses the name.
        QCOMPARE(post(2).value("users").toString(), QStringLiteral(" calum ,, brix "));
        QCOMPARE(post(1).value("users").isNull(), true);
        TestTask::await(m_service->assignUser(QStringLiteral("brix"), 1));
        // Taking brix away does change this list, and the rewrite also drops the padding and the
        // empty piece: " calum ,, brix " becomes "calum".
        QCOMPARE(post(2).value("users").toString(), QStringLiteral("calum"));
        QCOMPARE(post(1).value("users").toString(), QStringLiteral("brix"));
    }

    // Rows from before the backend checked reads (kept by both backends) are read by the rules.
    void adReads() {
        {
            // Opens the server's database file directly, because these rows could not be inserted
            // past its checks. The inner block destroys the connection and query objects before
            // removeDatabase, which Qt requires to close the connection properly.
            QSqlDatabase older = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "older");
            older.setDatabaseName(m_server.databasePath());
            QVERIFY(older.open());
            QSqlQuery query(older);
            for (const char* check : {"company", "content", "color"}) {
                // Only the insert triggers of the three columns are dropped; they would refuse the
                // rows written next.
                QVERIFY(query.exec(
                    QStringLiteral("DROP TRIGGER \"ad_read_content_%1_check_insert\"").arg(check)));
            }
            QVERIFY(query.exec(
                "INSERT INTO ad_read_content (company, content, color, created_at) VALUES "
                "(' RUZI ', ' Socks. ', '1E90FF', '2026-01-01T00:00:00.000000+00:00'), "
                "('Five', 'Digits', '#12345', '2026-01-01T00:00:00.000000+00:00'), "
                "('   ', 'Dropped', '#123456', '2026-01-01T00:00:00.000000+00:00'), "
                "('NoText', NULL, NULL, '2026-01-01T00:00:00.000000+00:00'), "
                "('Padded', 'Colour', ' #abcdef ', '2026-01-01T00:00:00.000000+00:00')"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        const QList<AdRead> reads = TestTask::await(m_service->fetchAdReads());
        // Five rows went in and three come out: the one with a blank company and the one with NULL
        // content are skipped.
        QCOMPARE(reads.size(), 3);
        QCOMPARE(reads[0].company, QStringLiteral("RUZI"));
        QCOMPARE(reads[0].content, QStringLiteral("Socks."));
        // Six hex digits are accepted without a leading "#" and returned as stored. "#12345" has
        // only five, so the next read falls back to the grey #D1D5DB, and " #abcdef " is merely
        // trimmed.
        QCOMPARE(reads[0].color, QStringLiteral("1E90FF"));
        QCOMPARE(reads[1].color, QStringLiteral("#D1D5DB"));
        QCOMPARE(reads[2].color, QStringLiteral("#abcdef"));
        // All rows have the same created_at, so their order must come from the id, lowest first.
        QVERIFY(reads[0].id < reads[1].id);
    }

    void articleTexts() {
        const auto found = TestTask::await(
            m_service->fetchArticleText(QUuid("aaaaaaaa-0000-0000-0000-000000000001")));
        QVERIFY(found);
        QCOMPARE(found->summary, std::optional<QString>("Short."));
        QCOMPARE(found->bodyText, QStringLiteral("The whole text."));
        const auto noSummary = TestTask::await(
            m_service->fetchArticleText(QUuid("aaaaaaaa-0000-0000-0000-000000000002")));
        // The article has to be found first: a stored null summary gives an empty optional inside
        // a result, while an unknown id, as below, gives no result and no error.
        QVERIFY(noSummary && !noSummary->summary);
        QVERIFY(!TestTask::await(m_service->fetchArticleText(QUuid::createUuid())));
    }
};

// Runs the slots in the order they are declared, which the posts handed on from test to test
// depend on.
QTEST_MAIN(TestSupabaseService)
#include "tst_supabaseservice.moc"
