/*
 * Tests UpdateChecker's parsing and version comparison on strings and byte arrays held in memory,
 * with no feed fetched. newestRelease() has three outcomes that are kept apart: a release, no
 * release for a sound but empty feed, and a DecodingError for data that is not a feed. Picking a
 * release rests on compareVersions(), so its rules are tested first. The last test looks at a
 * checker that has not been asked to check.
 */
#include "decodingerror.h"
#include "updatechecker.h"

#include <QTest>

// Reading the update feed and comparing versions: what a feed may hold, and what it must not
// make the checker do.
class TestUpdateChecker : public QObject {
    Q_OBJECT

private slots:
    void comparesVersionsNumerically_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("equal") << "1.2.3"
                               << "1.2.3" << 0;
        QTest::newRow("missing parts are zero") << "1.2"
                                                << "1.2.0.0" << 0;
        // As text "1.9" would win, because 9 sorts after 1; as numbers 10 is more than 9.
        QTest::newRow("numeric, not text") << "1.10"
                                           << "1.9" << 1;
        QTest::newRow("older") << "0.9.9"
                               << "1.0" << -1;
        // The second part "0b3" counts as 0, the digits before its first letter.
        QTest::newRow("suffix ignored") << "2.0b3"
                                        << "2.0" << 0;
        // The part is too large for a 64-bit integer. If it wrapped around, it could come out
        // below 5 and reverse the order.
        QTest::newRow("huge component saturates") << "1.99999999999999999999999"
                                                  << "1.5" << 1;
        QTest::newRow("garbage counts as zero") << "abc"
                                                << "0" << 0;
    }
    void comparesVersionsNumerically() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // The result must be exactly -1, 0 or 1, and swapping the versions must flip its sign.
        QCOMPARE(UpdateChecker::compareVersions(a, b), order);
        QCOMPARE(UpdateChecker::compareVersions(b, a), -order);
    }

    void thisBuildHasTheProjectVersion() {
        QVERIFY(!UpdateChecker::currentVersion().isEmpty());
        // An unreadable version would count as zero and give -1 here, so this also shows that the
        // version has usable numbers.
        QCOMPARE(UpdateChecker::compareVersions(UpdateChecker::currentVersion(), "0.0.1"), 1);
    }

    void picksTheNewestReleaseWithAWebLink() {
        // The highest numbers, 9.0 and 8.0, carry file and javascript links and must be passed
        // over. Of 1.4, 1.10 and 1.9 the second is newest by number. Its version is an attribute
        // of the enclosure while the others use an element, so both places must be read.
        const QByteArray feed =
            "<?xml version=\"1.0\"?><!DOCTYPE rss><rss version=\"2.0\" xmlns:u=\"urn:updates\">"
            "<channel><title>Plotboard</title>"
            "<item><title>Old</title><u:version>1.4</u:version>"
            "<enclosure url=\"https://example.com/1.4.tar.gz\"/></item>"
            "<item><enclosure url=\"https://example.com/1.10.tar.gz\" u:version=\"1.10\" "
            "u:shortVersionString=\"1.10 (Spring)\"/></item>"
            "<item><u:version>9.0</u:version><enclosure url=\"file:///bin/sh\"/></item>"
            "<item><u:version>8.0</u:version><link>javascript:alert(1)</link></item>"
            "<item><u:version>1.9</u:version><link>http://example.com/1.9</link></item>"
            "</channel></rss>";
        const auto newest = UpdateChecker::newestRelease(feed);
        QVERIFY(newest);
        QCOMPARE(newest->version, QStringLiteral("1.10"));
        QCOMPARE(newest->displayVersion, QStringLiteral("1.10 (Spring)"));
        QCOMPARE(newest->downloadURL, QUrl("https://example.com/1.10.tar.gz"));
    }

    void anEmptyChannelListsNoRelease() {
        QVERIFY(!UpdateChecker::newestRelease("<rss version=\"2.0\"><channel/></rss>"));
    }

    void refusesWhatIsNotAFeed_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html><body/></html>");
        QTest::newRow("truncated") << QByteArray("<rss><channel><item><title>");
        // The explicit length keeps the leading zero byte, at which a plain C string would end and
        // leave the row empty.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe<rss>", 7);
        QTest::newRow("undeclared prefix")
            << QByteArray("<rss><channel><item><x:version>2</x:version></item></channel></rss>");
        // Entity expansion is bounded: a "billion laughs" document is an error, not a hang.
        QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">";
        // Starting from ten letters, each entity repeats the one before it ten times. After the
        // nine steps from b to j, &j; would expand to 10^10 characters.
        for (char c = 'b'; c <= 'j'; ++c)
            laughs += QByteArray("<!ENTITY ") + c + " \"" +
                      QByteArray(10, '&').replace("&", QByteArray("&") + char(c - 1) + ";") + "\">";
        laughs += "]><rss><channel><title>&j;</title></channel></rss>";
        QTest::newRow("billion laughs") << laughs;
    }
    void refusesWhatIsNotAFeed() {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(DecodingError, UpdateChecker::newestRelease(data));
    }

    void aLargeFeedIsReadInOnePass() {
        QByteArray feed = "<rss version=\"2.0\" xmlns:u=\"urn:u\"><channel>";
        // Versions rise from 1.0 to 1.4999, so the newest comes last and the whole feed must be
        // read. Compared as text, 1.999 would win instead.
        for (int i = 0; i < 5000; ++i)
            feed += "<item><u:version>1." + QByteArray::number(i) +
                    "</u:version><link>https://example.com/</link></item>";
        feed += "</channel></rss>";
        const auto newest = UpdateChecker::newestRelease(feed);
        QVERIFY(newest);
        QCOMPARE(newest->version, QStringLiteral("1.4999"));
    }

    void offersNoDownloadBeforeACheck() {
        UpdateChecker checker;
        QCOMPARE(checker.state(), UpdateChecker::State::Idle);
        QVERIFY(!checker.openDownload());
    }
};

QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
