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
        const QByteArray get = "GET /b HTTP/1.1\r\nHost: h\r\n\r\n";
        const QByteArray chunked =
            "POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
        row("plain", "GET /rest/v1/sms?select=id HTTP/1.1\r\nHost: h\r\n\r\n",
            {"GET /rest/v1/sms ?select=id [] keep"});
        row("pipelined, with a body",
            "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc" + get,
            {"POST /a ? [abc] keep", "GET /b ? [] keep"});
        row("empty lines before a request and bare line feeds",
            "\r\n\nGET /a HTTP/1.1\nHost: h\nX: 1\n\n", {"GET /a ? [] keep"});
        row("path decoded, query kept as sent",
            "GET /media/a%20b?q=%2B+x HTTP/1.1\r\nHost: h\r\n\r\n",
            {"GET /media/a b ?q=%2B+x [] keep"});
        row("absolute form", "GET http://example.com:80/text/1?a=b HTTP/1.1\r\nHost: h\r\n\r\n",
            {"GET /text/1 ?a=b [] keep"});
        row("chunked, with extensions and trailers",
            chunked +
                "3;x=y\r\nabc\r\nA ; q=\"a b\\\"c\" ;n\r\n0123456789\r\n000\r\n"
                "Trailer: t\r\n\r\n" +
                get,
            {"POST /a ? [abc0123456789] keep", "GET /b ? [] keep"});
        row("the same length twice",
            "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 2, 2\r\n\r\nok",
            {"POST /a ? [ok] keep"});
        row("spaces and tabs around values",
            "POST /a HTTP/1.1\r\nHost:\th \r\nContent-Length: \t2\t\r\n\r\nok",
            {"POST /a ? [ok] keep"});
        row("closing", "GET /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
            {"GET /a ? [] close"});
        row("HTTP/1.0 closes, and needs no Host", "GET /a HTTP/1.0\r\n\r\n", {"GET /a ? [] close"});
        row("lengths that disagree",
            "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
            {"failed 400"});
        row("length and chunked together",
            "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
            "0\r\n\r\n",
            {"failed 400"});
        row("a negative length", "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n",
            {"failed 400"});
        row("an unknown coding", "POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n",
            {"failed 501"});
        row("a chunk longer than its size", chunked + "1\r\nab\r\n0\r\n\r\n", {"failed 400"});
        row("a folded header line", "GET /a HTTP/1.1\r\nHost: h\r\nX: 1\r\n 2\r\n\r\n",
            {"failed 400"});
        row("space before the colon", "GET /a HTTP/1.1\r\nHost: h\r\nX : 1\r\n\r\n",
            {"failed 400"});
        row("NUL in a value", QByteArray("GET /a HTTP/1.1\r\nHost: h\r\nX: a") + '\0' + "b\r\n\r\n",
            {"failed 400"});
        row("another version", "GET /a HTTP/2.0\r\nHost: h\r\n\r\n", {"failed 505"});
        row("no version", "GET /a\r\n\r\n", {"failed 400"});
        row("a target that is no path", "GET a HTTP/1.1\r\nHost: h\r\n\r\n", {"failed 400"});
        row("a fragment", "GET /a#b HTTP/1.1\r\nHost: h\r\n\r\n", {"failed 400"});
        row("a head over the limit",
            "GET /a HTTP/1.1\r\nHost: h\r\nX: " + QByteArray(300, 'x') + "\r\n\r\n",
            {"failed 431"});
        row("a head that never ends", "GET /a HTTP/1.1\r\nX: " + QByteArray(300, 'x'),
            {"failed 431"});
        row("a body over the limit", "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 51\r\n\r\n",
            {"failed 413"});
        row("chunks over the limit", chunked + "20\r\n" + QByteArray(32, 'x') + "\r\n20\r\n",
            {"failed 413"});
        row("good requests before a bad one", get + "BAD\r\n\r\n",
            {"GET /b ? [] keep", "failed 400"});

        // Chunk lines are hex digits, extensions and CRLF, nothing else: a lenient reading ends
        // the body early and runs what follows as a request.
        row("a space before a chunk size", chunked + " 0\r\n\r\n" + get, {"failed 400"});
        row("a vertical tab after a chunk size", chunked + "0\x0b\r\n\r\n" + get, {"failed 400"});
        row("a space after a chunk size", chunked + "0 \r\n\r\n" + get, {"failed 400"});
        row("a bare CR after a chunk size", chunked + "0\r\r\n\r\n" + get, {"failed 400"});
        row("a bare LF ending a chunk size", chunked + "0\n\n" + get, {"failed 400"});
        row("a bare LF ending chunk data", chunked + "1\r\nx\n0\r\n\r\n" + get, {"failed 400"});
        row("a bare LF ending the trailers", chunked + "0\r\n\n" + get, {"failed 400"});
        row("a 0x prefix", chunked + "0x1\r\nx\r\n0\r\n\r\n", {"failed 400"});
        row("an extension that is no token", chunked + "1;a b\r\nx\r\n0\r\n\r\n", {"failed 400"});
        row("an unterminated quoted extension", chunked + "1;a=\"b\r\nx\r\n0\r\n\r\n",
            {"failed 400"});
        row("a request line as a trailer", chunked + "0\r\n" + get, {"failed 400"});
        row("a trailer with space before the colon", chunked + "0\r\nT : 1\r\n\r\n",
            {"failed 400"});
        row("a trailer with a control in it", chunked + "0\r\nT: a\x0b\r\n\r\n", {"failed 400"});
        // What a chunked message costs is counted as it arrives: its framing as well as its body.
        row("many tiny chunks", chunked + QByteArray("1\r\nx\r\n").repeated(45) + "0\r\n\r\n",
            {"failed 413"});
        row("a long extension", chunked + "1;" + QByteArray(250, 'e') + "\r\nx\r\n0\r\n\r\n",
            {"failed 413"});

        // Only spaces and tabs surround a value; other whitespace makes it malformed.
        row("a vertical tab before a length",
            "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: \x0b"
            "3\r\n\r\nabc",
            {"failed 400"});
        row("a form feed after a length",
            "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 3\x0c\r\n\r\nabc", {"failed 400"});
        row("a vertical tab before chunked",
            "POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: \x0b"
            "chunked\r\n\r\n0\r\n\r\n",
            {"failed 400"});

        row("no Host", "GET /a HTTP/1.1\r\n\r\n", {"failed 400"});
        row("two Hosts", "GET /a HTTP/1.1\r\nHost: h\r\nHost: h\r\n\r\n", {"failed 400"});
        row("two Hosts in HTTP/1.0", "GET /a HTTP/1.0\r\nHost: h\r\nHost: h\r\n\r\n",
            {"failed 400"});
        row("a Host with a space", "GET /a HTTP/1.1\r\nHost: h h\r\n\r\n", {"failed 400"});
        row("a Host with a path", "GET /a HTTP/1.1\r\nHost: h/x\r\n\r\n", {"failed 400"});
        row("a Host with a user", "GET /a HTTP/1.1\r\nHost: u@h\r\n\r\n", {"failed 400"});
        row("a Host with a bad port", "GET /a HTTP/1.1\r\nHost: h:8x\r\n\r\n", {"failed 400"});
        row("a Host with a bad literal", "GET /a HTTP/1.1\r\nHost: [::g]\r\n\r\n", {"failed 400"});
        row("Hosts that are valid",
            "GET /a HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\nGET /b HTTP/1.1\r\nHost: "
            "[::1]:1\r\n\r\n"
            "GET /c HTTP/1.1\r\nHost: a-b.example%41\r\n\r\nGET /d HTTP/1.1\r\nHost:\r\n\r\n",
            {"GET /a ? [] keep", "GET /b ? [] keep", "GET /c ? [] keep", "GET /d ? [] keep"});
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
        parser.append(
            "PUT /a HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
        QVERIFY(!parser.next());
        QVERIFY(parser.awaitsContinue());
        parser.append("ok");
        QCOMPARE(parser.next()->body, QByteArray("ok"));
        QVERIFY(!parser.awaitsContinue());
        parser.append("GET /a HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\n\r\n");
        QVERIFY(parser.next());
        QVERIFY(!parser.awaitsContinue());
        // An HTTP/1.0 client knows no interim answers.
        parser.append("PUT /a HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
        QVERIFY(!parser.next());
        QVERIFY(!parser.awaitsContinue());
    }

    // A body of many tiny chunks is decoded as it comes: the raw bytes already read are not kept.
    void chunkedBodyIsNotKeptRaw() {
        HttpRequestParser parser;
        parser.append("POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n");
        QVERIFY(!parser.next());
        qsizetype mostBuffered = 0;
        for (int i = 0; i < 20000; ++i) {
            parser.append("1\r\nx\r\n");
            QVERIFY(!parser.next());
            mostBuffered = std::max(mostBuffered, parser.bufferedBytes());
        }
        parser.append("0\r\n\r\n");
        const std::optional<HttpRequest> request = parser.next();
        QVERIFY(request);
        QCOMPARE(request->body, QByteArray(20000, 'x'));
        QCOMPARE_LT(mostBuffered, 64);
    }
};

QTEST_APPLESS_MAIN(TestHttpRequestParser)
#include "tst_httprequestparser.moc"
