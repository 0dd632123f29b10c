#include "pageserver.h"
#include "rawhttp.h"
#include "scriptedserver.h"
#include "serverprocess.h"
#include "testimages.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>

using Form = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Encodes a form as the app does: every reserved character percent-encoded, "+" included.
QByteArray encode(const Form& form) {
    QByteArray body;
    for (const auto& [name, value] : form) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(QString::fromUtf8(name)) + '=' +
                QUrl::toPercentEncoding(QString::fromUtf8(value));
    }
    return body;
}

QByteArray newSid() {
    return "SMplotboard" + QUuid::createUuid().toString(QUuid::Id128).toUpper().toLatin1();
}

Form linkForm(const QByteArray& link, const QByteArray& sid) {
    return {{"Body", link}, {"From", "+15555550100"}, {"To", "+15555550199"}, {"MessageSid", sid}};
}

Form imageForm(const QByteArray& mime, const QByteArray& bytes, const QByteArray& sid) {
    return {{"Body", ""},
            {"From", "+15555550100"},
            {"To", "+15555550199"},
            {"MessageSid", sid},
            {"NumMedia", "1"},
            {"MediaContentType0", mime},
            {"MediaUrl0", "data:" + mime + ";base64," + bytes.toBase64()}};
}

QByteArray png(int width, int height) {
    return TestImages::png(width, height, QColor(0x33, 0x66, 0x99));
}

} // namespace

class TestIngestion : public QObject {
    Q_OBJECT

    ServerProcess m_server;
    PageServer m_pages;

    RawResponse ingest(const QByteArray& body,
                       const QByteArray& contentType = "application/x-www-form-urlencoded") {
        return RawHttp::send(m_server.url(), "POST", "/api/sms", {{"Content-Type", contentType}},
                             body);
    }

    QJsonArray rows(const QByteArray& table, const QByteArray& query) {
        const RawResponse response = RawHttp::send(
            m_server.url(), "GET", "/rest/v1/" + table + "?" + query,
            {{"apikey", m_server.anonKey()}, {"Authorization", "Bearer " + m_server.anonKey()}});
        return QJsonDocument::fromJson(response.body).array();
    }

    QJsonObject postFor(const QByteArray& sid) {
        const QJsonArray found = rows(
            "sms", "select=id,content,type,twilio_sid,row_label,location&twilio_sid=eq." + sid);
        return found.size() == 1 ? found.first().toObject() : QJsonObject();
    }

    QJsonObject content(const QJsonObject& post) {
        return QJsonDocument::fromJson(post.value("content").toString().toUtf8()).object();
    }

    qsizetype postCount() { return rows("sms", "select=id").size(); }

    qsizetype mediaCount() {
        if (m_server.engine() == ServerProcess::Engine::sqlite)
            return QDir(m_server.databasePath() + ".media").entryList(QDir::Files).size();
        qsizetype count = -1;
        {
            QSqlDatabase database = m_server.openDatabase("media");
            QSqlQuery query(database);
            if (query.exec("SELECT count(*) FROM plotboard.media") && query.next())
                count = query.value(0).toLongLong();
        }
        QSqlDatabase::removeDatabase("media");
        return count;
    }

    // The ingestion request for the link sent to the server, its answer not yet read.
    std::unique_ptr<QTcpSocket> startIngesting(const QByteArray& link, const QByteArray& sid) {
        return RawHttp::sendUnanswered(m_server.url(), "POST", "/api/sms",
                                       {{"Content-Type", "application/x-www-form-urlencoded"}},
                                       encode(linkForm(link, sid)));
    }

    // The image address of a post must be served by the server as a real image.
    void verifyServedImage(const QString& address, const QByteArray& type) {
        const QUrl url(address);
        QCOMPARE(url.host(), m_server.url().host());
        QCOMPARE(url.port(), m_server.url().port());
        const RawResponse image = RawHttp::send(m_server.url(), "GET", url.path().toUtf8());
        QCOMPARE(image.status, 200);
        QCOMPARE(image.header("Content-Type"), type);
        QVERIFY(!QImage::fromData(image.body).isNull());
    }

private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.error())); }

    void xPostLinkGetsAPictureCard() {
        const QByteArray link = "https://x.com/Some_User/status/1790000000000000123?s=20";
        const QByteArray sid = newSid();
        const RawResponse response = ingest(encode(linkForm(link, sid)));
        QCOMPARE(response.status, 200);
        const QJsonObject post = postFor(sid);
        QCOMPARE(post.value("type").toString(), QStringLiteral("tweet"));
        QVERIFY(post.value("row_label").isNull());
        QCOMPARE(content(post).value("tweet-link").toString().toUtf8(), link); // exactly as sent
        verifyServedImage(content(post).value("image-src").toString(), "image/png");
    }

    void articleIsHydrated() {
        const QByteArray html =
            "<!doctype html><html><head>"
            "<title>Fallback title</title>"
            "<meta property=\"og:title\" content=\"River parade lights up the harbour\">"
            "<meta name=\"description\" content=\"Boats, lanterns &amp; a night market.\">"
            "<meta property=\"og:image\" content=\"/images/parade.jpg\">"
            "<meta name=\"author\" content=\"Dana Whitfield\">"
            "<link rel=\"canonical\" href=\"https://news.example.com/parade\">"
            "</head><body><nav>Home | News</nav><article>"
            "<p>The parade set off at dusk.</p><p>Thousands lined the quay.</p>"
            "</article><script>track()</script></body></html>";
        m_pages.setPage("/parade", {200, "text/html; charset=utf-8", html, {}});
        const QByteArray link = m_pages.url("/parade").toEncoded() + "?utm_source=x";
        const QByteArray sid = newSid();
        QCOMPARE(ingest(encode(linkForm(link, sid))).status, 200);

        const QJsonObject post = postFor(sid);
        QCOMPARE(post.value("type").toString(), QStringLiteral("article"));
        QCOMPARE(content(post).value("article-link").toString().toUtf8(), link);
        QCOMPARE(content(post).value("image-src").toString(),
                 m_pages.url("/images/parade.jpg").toString());

        const QJsonArray articles =
            rows("plotboard-articles", "select=url,canonical_url,title,description,authors,body_"
                                       "text,summary,image_url&url=eq." +
                                           QUrl::toPercentEncoding(QString::fromUtf8(link)));
        QCOMPARE(articles.size(), 1);
        const QJsonObject article = articles.first().toObject();
        QCOMPARE(article.value("title").toString(),
                 QStringLiteral("River parade lights up the harbour"));
        QCOMPARE(article.value("description").toString(),
                 QStringLiteral("Boats, lanterns & a night market."));
        QCOMPARE(article.value("summary").toString(), article.value("description").toString());
        QCOMPARE(article.value("canonical_url").toString(),
                 QStringLiteral("https://news.example.com/parade"));
        QCOMPARE(article.value("authors").toArray(), QJsonArray({"Dana Whitfield"}));
        QCOMPARE(article.value("body_text").toString(),
                 QStringLiteral("The parade set off at dusk.\n\nThousands lined the quay."));
        QCOMPARE(article.value("image_url").toString(),
                 m_pages.url("/images/parade.jpg").toString());
    }

    void pageWithoutImageGetsACard() {
        m_pages.setPage("/plain", {200, "text/html", "<title>Just words</title><p>Hello.</p>", {}});
        const QByteArray sid = newSid();
        QCOMPARE(ingest(encode(linkForm(m_pages.url("/plain").toEncoded(), sid))).status, 200);
        verifyServedImage(content(postFor(sid)).value("image-src").toString(), "image/png");
    }

    void unreachableLinkStillBecomesAPost_data() {
        QTest::addColumn<QByteArray>("link");
        QTest::newRow("connection refused") << QByteArray("http://127.0.0.1:1/story");
        QTest::newRow("error status") << m_pages.url("/missing").toEncoded();
        QTest::newRow("no such host") << QByteArray("https://no-such-host.invalid/story");
    }

    void unreachableLinkStillBecomesAPost() {
        QFETCH(QByteArray, link);
        const QByteArray sid = newSid();
        QCOMPARE(ingest(encode(linkForm(link, sid))).status, 200);
        const QJsonObject post = postFor(sid);
        QCOMPARE(content(post).value("article-link").toString().toUtf8(), link);
        verifyServedImage(content(post).value("image-src").toString(), "image/png");
        QVERIFY(rows("plotboard-articles",
                     "select=id&url=eq." + QUrl::toPercentEncoding(QString::fromUtf8(link)))
                    .isEmpty());
    }

    void redirectLoopAndOversizedPagesFallBackToCards() {
        m_pages.setPage("/loop", {302, "text/plain", "", {{"Location", "/loop"}}});
        m_pages.setPage(
            "/huge",
            {200, "text/html", "<title>Big</title>" + QByteArray(6 * 1024 * 1024, 'x'), {}});
        for (const char* path : {"/loop", "/huge"}) {
            const QByteArray sid = newSid();
            QCOMPARE(ingest(encode(linkForm(m_pages.url(path).toEncoded(), sid))).status, 200);
            verifyServedImage(content(postFor(sid)).value("image-src").toString(), "image/png");
        }
        QVERIFY(m_pages.requestCount("/loop") <= 6); // bounded redirects
    }

    void imageIsStored() {
        // Enough pixels that the base64 text holds "+" characters, sent as %2B.
        const QByteArray bytes = png(300, 200);
        const QByteArray sid = newSid();
        QCOMPARE(ingest(encode(imageForm("image/png", bytes, sid))).status, 200);
        const QJsonObject post = postFor(sid);
        QCOMPARE(post.value("type").toString(), QStringLiteral("user-media"));
        QCOMPARE(post.value("twilio_sid").toString().toUtf8(), sid);
        const QString address = content(post).value("image-src").toString();
        verifyServedImage(address, "image/png");
        QCOMPARE(RawHttp::send(m_server.url(), "GET", QUrl(address).path().toUtf8()).body, bytes);
        // A new post lands at the end of the Unsorted row.
        QVERIFY(post.value("location").toDouble() >= 0);
    }

    void unescapedPlusInBase64IsTolerated() {
        QByteArray bytes = png(64, 64);
        QByteArray base64 = bytes.toBase64();
        // Find an image whose base64 has a "+" so the case is real.
        for (int size = 65; !base64.contains('+'); ++size) {
            bytes = png(size, size);
            base64 = bytes.toBase64();
        }
        const QByteArray sid = newSid();
        const QByteArray body =
            "Body=&From=%2B15555550100&To=%2B15555550199&MessageSid=" + sid +
            "&NumMedia=1&MediaContentType0=image%2Fpng&MediaUrl0=data%3Aimage%2Fpng%3Bbase64%2C" +
            base64.replace('/', "%2F").replace('=', "%3D");
        QCOMPARE(ingest(body).status, 200);
        const QString address = content(postFor(sid)).value("image-src").toString();
        QCOMPARE(RawHttp::send(m_server.url(), "GET", QUrl(address).path().toUtf8()).body, bytes);
    }

    void duplicateDeliveryMakesOnePost() {
        const QByteArray sid = newSid();
        const QByteArray body = encode(linkForm("https://x.com/a/status/5", sid));
        QCOMPARE(ingest(body).status, 200);
        QCOMPARE(ingest(body).status, 200);
        QCOMPARE(rows("sms", "select=id&twilio_sid=eq." + sid).size(), 1);
    }

    void refusedForms_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        const QByteArray form = "application/x-www-form-urlencoded";
        const QByteArray sid = newSid();
        QByteArray tooLarge(3'000'001, '\0');
        tooLarge.replace(0, 8, "\x89PNG\r\n\x1a\n");
        QByteArray exactly(3'000'000, '\0');
        exactly.replace(0, 8, "\x89PNG\r\n\x1a\n");
        QTest::newRow("not a link") << encode(linkForm("not a link", sid)) << form << 400;
        QTest::newRow("ftp link") << encode(linkForm("ftp://example.com/file", sid)) << form << 400;
        QTest::newRow("javascript link")
            << encode(linkForm("javascript:alert(1)", sid)) << form << 400;
        QTest::newRow("no MessageSid")
            << encode({{"Body", "https://x.com/a/status/1"}, {"From", "+1"}, {"To", "+2"}}) << form
            << 400;
        QTest::newRow("hostile MessageSid")
            << encode(linkForm("https://x.com/a/status/1", "SM'; DROP TABLE sms;--")) << form
            << 400;
        QTest::newRow("no Body") << encode({{"From", "+1"}, {"To", "+2"}, {"MessageSid", sid}})
                                 << form << 400;
        QTest::newRow("no sender")
            << encode({{"Body", "https://x.com/a/status/1"}, {"To", "+2"}, {"MessageSid", sid}})
            << form << 400;
        QTest::newRow("broken escape")
            << QByteArray("Body=%ZZ&From=1&To=2&MessageSid=" + sid) << form << 400;
        QTest::newRow("truncated escape")
            << QByteArray("Body=https://x.com/a/status/1&From=1&To=2&MessageSid=" + sid + "%4")
            << form << 400;
        QTest::newRow("two images")
            << encode(linkForm("https://x.com/a/status/1", sid) + Form{{"NumMedia", "2"}}) << form
            << 400;
        QTest::newRow("not a data address")
            << encode(imageForm("image/png", "x", sid).mid(0, 6) +
                      Form{{"MediaUrl0", "https://example.com/a.png"}})
            << form << 400;
        QTest::newRow("bad base64") << encode(Form{{"Body", ""},
                                                   {"From", "+1"},
                                                   {"To", "+2"},
                                                   {"MessageSid", sid},
                                                   {"NumMedia", "1"},
                                                   {"MediaUrl0", "data:image/png;base64,@@@"}})
                                    << form << 400;
        QTest::newRow("not an image type")
            << encode(imageForm("text/html", "<script>", sid)) << form << 415;
        QTest::newRow("bytes that are no image")
            << encode(imageForm("image/png", QByteArray(100, 'a'), sid)) << form << 415;
        QTest::newRow("type and bytes disagree")
            << encode(imageForm("image/png", png(4, 4), sid).mid(0, 5) +
                      Form{{"MediaContentType0", "image/gif"},
                           {"MediaUrl0", "data:image/png;base64," + png(4, 4).toBase64()}})
            << form << 400;
        QTest::newRow("over the limit")
            << encode(imageForm("image/png", tooLarge, sid)) << form << 413;
        QTest::newRow("JSON body") << QByteArray("{\"Body\":\"https://x.com/a/status/1\"}")
                                   << QByteArray("application/json") << 415;
    }

    void refusedForms() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        const qsizetype before = postCount();
        const RawResponse response = ingest(body, contentType);
        QCOMPARE(response.status, status);
        QVERIFY(!response.body.trimmed().isEmpty());
        QCOMPARE(postCount(), before);
    }

    void imageAtTheLimitIsAccepted() {
        QByteArray exactly(3'000'000, '\0');
        exactly.replace(0, 8, "\x89PNG\r\n\x1a\n");
        const QByteArray sid = newSid();
        QCOMPARE(ingest(encode(imageForm("image/png", exactly, sid))).status, 200);
        QCOMPARE(postFor(sid).value("type").toString(), QStringLiteral("user-media"));
    }

    void oversizedRequestIsCutOff() {
        const QByteArray huge(20 * 1024 * 1024, 'a');
        const RawResponse response = ingest("Body=" + huge);
        QVERIFY(response.status == 413 || response.status == 0);
        // The server is still there for everyone else.
        QCOMPARE(RawHttp::send(m_server.url(), "GET", "/rest/v1/sms?select=id&limit=1",
                               {{"apikey", m_server.anonKey()}})
                     .status,
                 200);
    }

    // Hostile pages from the page server: the board keeps a bounded article of each.
    void hostilePagesAreStoredCapped() {
        QByteArray authors;
        for (int i = 0; i < 122'500; ++i)
            authors += "<meta name=author content=\"Writer " + QByteArray::number(i) + "\">";
        m_pages.setPage(
            "/huge-title",
            {200, "text/html", "<title>" + QByteArray(4'900'000, 'T') + "</title>", {}});
        m_pages.setPage("/many-authors", {200, "text/html", authors + "<title>Crowd</title>", {}});
        for (const char* path : {"/huge-title", "/many-authors"}) {
            const QByteArray link = m_pages.url(path).toEncoded();
            QCOMPARE(ingest(encode(linkForm(link, newSid()))).status, 200);
            const QJsonArray articles =
                rows("plotboard-articles", "select=title,authors,body_text&url=eq." + link);
            QCOMPARE(articles.size(), 1);
            const QJsonObject article = articles.first().toObject();
            QVERIFY(article.value("title").toString().size() <= 300);
            QVERIFY(article.value("authors").toArray().size() <= 10);
        }
        const QJsonObject crowd =
            rows("plotboard-articles",
                 "select=title,authors&url=eq." + m_pages.url("/many-authors").toEncoded())
                .first()
                .toObject();
        QCOMPARE(crowd.value("authors").toArray().size(), 10);
        QCOMPARE(crowd.value("authors").toArray().last().toString(), QStringLiteral("Writer 9"));
    }

    // A big page is read off the main thread: a read sent while it is read is answered before the
    // ingestion is.
    void otherRequestsAreAnsweredWhileAPageIsRead() {
        QByteArray heavy = "<title>Heavy</title><article>";
        while (heavy.size() < 4'900'000)
            heavy += "<div><p>Some <b>text</b> &amp; <a href=\"/x\">a link</a></p></div>";
        m_pages.setPage("/heavy", {200, "text/html", heavy, {}});
        const auto ingestion = startIngesting(m_pages.url("/heavy").toEncoded(), newSid());
        QVERIFY(ingestion);
        QTRY_COMPARE_WITH_TIMEOUT(m_pages.requestCount("/heavy"), 1, 30000);
        QTest::qWait(300); // the page arrives and its reading begins

        QCOMPARE(RawHttp::send(m_server.url(), "GET", "/rest/v1/sms?select=id&limit=1",
                               {{"apikey", m_server.anonKey()}})
                     .status,
                 200);
        QVERIFY2(ingestion->bytesAvailable() == 0 && !ingestion->waitForReadyRead(0),
                 "the ingestion was answered before the read");
        QCOMPARE(RawHttp::readResponses(*ingestion, 1).value(0).status, 200);
    }

    // A webhook delivered twice at the same moment: both deliveries succeed, and the post, its
    // article and its picture exist once.
    void sameMessageDeliveredTwiceAtOnce() {
        ScriptedServer slowPage([](const ScriptedServer::Request&) {
            return ScriptedServer::Answer{ScriptedServer::Answer::Kind::respond,
                                          200,
                                          "<title>Twice</title><p>Once only.</p>",
                                          {{"Content-Type", "text/html"}},
                                          500};
        });
        const QByteArray link = slowPage.url("/twice").toEncoded();
        const QByteArray sid = newSid();
        const qsizetype media = mediaCount();
        const auto first = startIngesting(link, sid);
        const auto second = startIngesting(link, sid);
        QVERIFY(first && second);
        QCOMPARE(RawHttp::readResponses(*first, 1).value(0).status, 200);
        QCOMPARE(RawHttp::readResponses(*second, 1).value(0).status, 200);
        QCOMPARE(rows("sms", "select=id&twilio_sid=eq." + sid).size(), 1);
        QCOMPARE(rows("plotboard-articles", "select=id&url=eq." + link).size(), 1);
        QCOMPARE(mediaCount(), media + 1); // the card drawn for the page without a picture
        QCOMPARE(slowPage.requests().size(), 1);

        // Later deliveries find the post.
        QCOMPARE(ingest(encode(linkForm(link, sid))).status, 200);
        QCOMPARE(rows("plotboard-articles", "select=id&url=eq." + link).size(), 1);
    }

    void filesAreForTheOwnerOnly() {
        const QString database = m_server.databasePath();
        QStringList paths{database + ".keys.json"};
        if (m_server.engine() == ServerProcess::Engine::sqlite)
            paths << database << database + "-wal" << database + ".media";
        for (const QString& path : std::as_const(paths)) {
            const QFileInfo file(path);
            QVERIFY2(file.exists(), qPrintable(path));
            QVERIFY2(!(file.permissions() &
                       (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther)),
                     qPrintable(path));
        }
    }

    void textPagesAndMedia() {
        const QByteArray created =
            RawHttp::send(
                m_server.url(), "POST", "/rest/v1/sms?select=id",
                {{"apikey", m_server.serviceKey()},
                 {"Content-Type", "application/json"},
                 {"Prefer", "return=representation"}},
                R"({"content":"Line <script>alert(1)</script> & more\n\nSecond","type":"Text"})")
                .body;
        const qint64 id =
            QJsonDocument::fromJson(created).array().first().toObject().value("id").toInteger();
        const RawResponse page =
            RawHttp::send(m_server.url(), "GET", "/text/" + QByteArray::number(id));
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("Content-Type").startsWith("text/html"));
        QVERIFY(page.body.contains("Line &lt;script&gt;alert(1)&lt;/script&gt; &amp; more"));
        QVERIFY(!page.body.contains("<script>"));
        QVERIFY(page.body.contains("<p>Second</p>"));

        for (const QByteArray& target :
             {QByteArray("/text/abc"), QByteArray("/text/999999"), QByteArray("/text/1%20OR%201=1"),
              QByteArray("/media/..%2F..%2Fboard.db"), QByteArray("/media/../board.db.keys.json"),
              QByteArray("/media/nothing.png"), QByteArray("/elsewhere")})
            QCOMPARE(RawHttp::send(m_server.url(), "GET", target).status, 404);
    }
};

QTEST_MAIN(TestIngestion)
#include "tst_ingestion.moc"
