/*
 * Drives PageFetcher against test servers and checks which addresses it refuses, how it follows
 * redirects, and when it gives up on size, status or time. The failing cases go through
 * fetchFailure, which turns a thrown fetch error into its text, so a test matches on part of the
 * message. The constructor's flag decides whether non-public targets are allowed: the test servers
 * count as non-public, so the redirect and limit tests pass true. Request counts on PageServer
 * show whether a refused or looping fetch really reached the server.
 */
#include "awaittask.h"
#include "pagefetcher.h"
#include "pageserver.h"
#include "scriptedserver.h"

#include <QTest>
#include <qcoro/qcorotask.h>

// Link hydration fetches pages defensively.
class TestPageFetcher : public QObject {
    Q_OBJECT

    // Runs a fetch to its end; the reason when it fails.
    static QString fetchFailure(PageFetcher& fetcher, const QUrl& url) {
        // An empty result means success. Exceptions other than std::runtime_error are not caught
        // and leave the helper.
        try {
            TestTask::await(fetcher.fetch(url));
            return {};
        } catch (const std::runtime_error& error) {
            return QString::fromUtf8(error.what());
        }
    }

private slots:
    void publicAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");
        QTest::newRow("public v4") << "93.184.216.34" << true;
        QTest::newRow("public v6") << "2606:2800:220:1:248:1893:25c8:1946" << true;
        QTest::newRow("loopback") << "127.0.0.1" << false;
        QTest::newRow("loopback range") << "127.8.9.10" << false;
        QTest::newRow("ten") << "10.1.2.3" << false;
        QTest::newRow("172.16") << "172.16.0.1" << false;
        QTest::newRow("172.32 is public") << "172.32.0.1" << true;
        QTest::newRow("192.168") << "192.168.1.1" << false;
        QTest::newRow("link-local") << "169.254.169.254" << false;
        QTest::newRow("carrier NAT") << "100.64.0.1" << false;
        QTest::newRow("unspecified") << "0.0.0.0" << false;
        QTest::newRow("multicast") << "224.0.0.1" << false;
        QTest::newRow("broadcast") << "255.255.255.255" << false;
        QTest::newRow("v6 loopback") << "::1" << false;
        QTest::newRow("v6 unspecified") << "::" << false;
        QTest::newRow("v6 unique local") << "fd12:3456::1" << false;
        QTest::newRow("v6 link-local") << "fe80::1" << false;
        QTest::newRow("v4-mapped loopback") << "::ffff:127.0.0.1" << false;
        QTest::newRow("v4-mapped private") << "::ffff:10.0.0.1" << false;
        QTest::newRow("v4-mapped public") << "::ffff:93.184.216.34" << true;
    }

    void publicAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, isPublic);
        QCOMPARE(PageFetcher::isPublicAddress(QHostAddress(address)), isPublic);
    }

    void refusesPrivateTargetsUnlessAllowed() {
        PageServer pages;
        pages.setPage("/page", {200, "text/html", "<title>Local</title>", {}});
        PageFetcher strict(false);
        QVERIFY(fetchFailure(strict, pages.url("/page")).contains("not a public address"));
        // A host name needs a lookup before its address can be judged, and this refusal carries a
        // different message from the one for a literal address.
        QVERIFY(
            fetchFailure(strict,
                         QUrl(QStringLiteral("http://localhost:%1/page").arg(pages.url().port())))
                .contains("non-public"));
        // Zero requests shows that both refusals came before the page was asked for. The count of
        // 1 below relies on this too.
        QCOMPARE(pages.requestCount("/page"), 0);

        PageFetcher open(true);
        QCOMPARE(fetchFailure(open, pages.url("/page")), QString());
        QCOMPARE(pages.requestCount("/page"), 1);
    }

    void redirectsAreCheckedAndBounded() {
        PageServer pages;
        pages.setPage("/hop", {301, "text/plain", "", {{"Location", "/final"}}});
        pages.setPage("/final", {200, "text/html", "<title>Done</title>", {}});
        pages.setPage("/loop", {302, "text/plain", "", {{"Location", "/loop"}}});
        pages.setPage("/elsewhere", {302, "text/plain", "", {{"Location", "file:///etc/passwd"}}});
        PageFetcher fetcher(true);
        const PageFetcher::Page page = TestTask::await(fetcher.fetch(pages.url("/hop")));
        QCOMPARE(page.url, pages.url("/final"));
        QCOMPARE(page.body, QByteArray("<title>Done</title>"));
        QVERIFY(fetchFailure(fetcher, pages.url("/loop")).contains("too many redirects"));
        // Six requests are the first one plus five followed redirects.
        QCOMPARE(pages.requestCount("/loop"), 6);
        QVERIFY(fetchFailure(fetcher, pages.url("/elsewhere")).contains("only http and https"));
    }

    void sizeAndStatusLimits() {
        PageServer pages;
        pages.setPage("/big", {200, "text/html", QByteArray(2000, 'x'), {}});
        pages.setPage("/gone", {410, "text/html", "gone", {}});
        PageFetcher fetcher(true, PageFetcher::Limits{1000, 5000, 5});
        QVERIFY(fetchFailure(fetcher, pages.url("/big")).contains("larger than 1000 bytes"));
        QVERIFY(fetchFailure(fetcher, pages.url("/gone")).contains("HTTP 410"));
        QVERIFY(
            fetchFailure(fetcher, QUrl("ftp://127.0.0.1/file")).contains("only http and https"));
    }

    // A page that trickles in a byte at a time never idles long enough for a per-read limit; the
    // limit holds for the whole fetch.
    void timeLimitIsForTheWholeFetch() {
        // The 100-byte body stays far below the 1000-byte limit, so the time limit is what ends
        // this fetch.
        ScriptedServer trickling([](const ScriptedServer::Request&) {
            return ScriptedServer::Answer::trickled(QByteArray(100, 'x'), 50);
        });
        PageFetcher fetcher(true, PageFetcher::Limits{1000, 1000, 5});
        QVERIFY(fetchFailure(fetcher, trickling.url("/slow")).contains("longer than 1000 ms"));
    }
};

QTEST_GUILESS_MAIN(TestPageFetcher)
#include "tst_pagefetcher.moc"
