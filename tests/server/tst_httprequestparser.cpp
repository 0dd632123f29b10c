#include "httprequestparser.h"

#include <QTest>

// How the server frames requests: what it reads as requests, and what it refuses to read at all.
class TestHttpRequestParser : public QObject {
    Q_OBJECT

    // Each request as "METHOD path ?query [body] keep|close"; a failure as "failed STATUS".
    static QStringList parse(const QByteArray& bytes, qsizetype step) {
        HttpRequestParser parser(HttpRequestParser::Limits{200, 50});
        QStringList seen;
        for (qsizetype at = 0; at < bytes.size(); at += step) {
            parser.append(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
            while (const std::optional<HttpRequest> request = parser.next())
                seen << QStringLiteral("%1 %2 ?%3 [%4] %5")
                            .arg(QString::fromLatin1(request->method), request->path,
                                 QString::fromLatin1(request->rawQuery),
                                 QString::fromLatin1(request->body),
                                 request->keepAlive ? "keep" : "close");
        }
        if (parser.failure())
            seen << QStringLiteral("failed %1").arg(parser.failure()->status);
        return seen;
    }

private slots:
    void framing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("requests");
        const auto row = [](const char* name, const QByteArray& bytes, QStringList requests) {
            QTest::newRow(name) << bytes << requests;
        };
        row("plain", "GET /rest/v1/sms?select=id HTTP/1.1\r\nHost: h\r\n\r\n",
            {"GET /rest/v1/sms ?select=id [] keep"});
        row("pipelined, with a body",
            "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /b HTTP/1.1\r\n\r\n",
            {"POST /a ? [abc] keep", "GET /b ? [] keep"});
        row("empty lines before a request and bare line feeds", "\r\n\nGET /a HTTP/1.1\nX: 1\n\n",
            {"GET /a ? [] keep"});
        row("path decoded, query kept as sent", "GET /media/a%20b?q=%2B+x HTTP/1.1\r\n\r\n",
            {"GET /media/a b ?q=%2B+x [] keep"});
        row("absolute form", "GET http://example.com:80/text/1?a=b HTTP/1.1\r\n\r\n",
            {"GET /text/1 ?a=b [] keep"});
        row("chunked, with extensions and trailers",
            "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
            "3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nTrailer: t\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
            {"POST /a ? [abc0123456789] keep", "GET /b ? [] keep"});
        row("the same length twice", "POST /a HTTP/1.1\r\nContent-Length: 2, 2\r\n\r\nok",
            {"POST /a ? [ok] keep"});
        row("closing", "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", {"GET /a ? [] close"});
        row("HTTP/1.0 closes", "GET /a HTTP/1.0\r\n\r\n", {"GET /a ? [] close"});
        row("lengths that disagree",
            "POST /a HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
            {"failed 400"});
        row("length and chunked together",
            "POST /a HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
            {"failed 400"});
        row("a negative length", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", {"failed 400"});
        row("an unknown coding", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
            {"failed 501"});
        row("a chunk longer than its size",
            "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
            {"failed 400"});
        row("a folded header line", "GET /a HTTP/1.1\r\nX: 1\r\n 2\r\n\r\n", {"failed 400"});
        row("space before the colon", "GET /a HTTP/1.1\r\nX : 1\r\n\r\n", {"failed 400"});
        row("NUL in a value", QByteArray("GET /a HTTP/1.1\r\nX: a") + '\0' + "b\r\n\r\n",
            {"failed 400"});
        row("another version", "GET /a HTTP/2.0\r\n\r\n", {"failed 505"});
        row("no version", "GET /a\r\n\r\n", {"failed 400"});
        row("a target that is no path", "GET a HTTP/1.1\r\n\r\n", {"failed 400"});
        row("a fragment", "GET /a#b HTTP/1.1\r\n\r\n", {"failed 400"});
        row("a head over the limit", "GET /a HTTP/1.1\r\nX: " + QByteArray(300, 'x') + "\r\n\r\n",
            {"failed 431"});
        row("a head that never ends", "GET /a HTTP/1.1\r\nX: " + QByteArray(300, 'x'),
            {"failed 431"});
        row("a body over the limit", "POST /a HTTP/1.1\r\nContent-Length: 51\r\n\r\n",
            {"failed 413"});
        row("chunks over the limit",
            "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + QByteArray(32, 'x') +
                "\r\n20\r\n",
            {"failed 413"});
        row("good requests before a bad one", "GET /a HTTP/1.1\r\n\r\nBAD\r\n\r\n",
            {"GET /a ? [] keep", "failed 400"});
    }

    // The same requests whether the bytes come at once or one at a time.
    void framing() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, requests);
        QCOMPARE(parse(bytes, bytes.size() + 1), requests);
        QCOMPARE(parse(bytes, 1), requests);
    }

    void continueIsAwaitedOnlyForABody() {
        HttpRequestParser parser;
        parser.append("PUT /a HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
        QVERIFY(!parser.next());
        QVERIFY(parser.awaitsContinue());
        parser.append("ok");
        QCOMPARE(parser.next()->body, QByteArray("ok"));
        QVERIFY(!parser.awaitsContinue());
        parser.append("GET /a HTTP/1.1\r\nExpect: 100-continue\r\n\r\n");
        QVERIFY(parser.next());
        QVERIFY(!parser.awaitsContinue());
    }
};

QTEST_APPLESS_MAIN(TestHttpRequestParser)
#include "tst_httprequestparser.moc"
