#include "xpostlocation.h"

#include <QTest>

class TestXPostLocation : public QObject {
    Q_OBJECT

private slots:
    void canonicalURL_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("canonical"); // empty: no result

        // Accepted forms.
        QTest::newRow("user status") << "https://x.com/jack/status/20"
                                     << "https://x.com/i/status/20";
        QTest::newRow("query dropped") << "https://x.com/jack/status/20?s=46&t=Ab_c"
                                       << "https://x.com/i/status/20";
        QTest::newRow("fragment dropped") << "https://x.com/jack/status/20#reply"
                                          << "https://x.com/i/status/20";
        // QUrl lower-cases the scheme and host while parsing but leaves the path alone, which is
        // why capitals are fine here and refused in the "status in capitals" row.
        QTest::newRow("scheme and host case") << "HTTPS://X.COM/jack/status/20"
                                              << "https://x.com/i/status/20";
        QTest::newRow("www") << "https://www.x.com/jack/status/20"
                             << "https://x.com/i/status/20";
        QTest::newRow("www upper case") << "https://WWW.X.Com/jack/status/20"
                                        << "https://x.com/i/status/20";
        QTest::newRow("i/status") << "https://x.com/i/status/42"
                                  << "https://x.com/i/status/42";
        // One slash at the end is allowed, while the "double slash" row shows that two are not.
        QTest::newRow("i/web/status trailing slash") << "https://x.com/i/web/status/42/"
                                                     << "https://x.com/i/status/42";
        QTest::newRow("photo") << "https://x.com/jack/status/42/photo/1"
                               << "https://x.com/i/status/42";
        QTest::newRow("video with slash") << "https://x.com/jack/status/42/video/12/"
                                          << "https://x.com/i/status/42";
        // Fifteen characters is the longest user name accepted; the 16-character row below is one
        // over the limit.
        QTest::newRow("15-character user") << "https://x.com/abcdefghijklmno/status/5"
                                           << "https://x.com/i/status/5";
        QTest::newRow("user with digits and _") << "https://x.com/A_1/status/5"
                                                << "https://x.com/i/status/5";
        // %73 is the letter s, so the path has to be matched in decoded form.
        QTest::newRow("percent-encoded path") << "https://x.com/jack/%73tatus/5"
                                              << "https://x.com/i/status/5";
        // This id is too large for a qint64, so it has to be carried over as text.
        QTest::newRow("long id") << "https://x.com/jack/status/1790000000000000000123"
                                 << "https://x.com/i/status/1790000000000000000123";
        // Converting the id to a number and back would turn 007 into 7.
        QTest::newRow("leading zeros kept") << "https://x.com/jack/status/007"
                                            << "https://x.com/i/status/007";

        // Refused.
        QTest::newRow("http") << "http://x.com/jack/status/20"
                              << "";
        QTest::newRow("ftp") << "ftp://x.com/jack/status/20"
                             << "";
        QTest::newRow("profile") << "https://x.com/jack"
                                 << "";
        QTest::newRow("home") << "https://x.com/"
                              << "";
        QTest::newRow("id with letters") << "https://x.com/jack/status/12ab"
                                         << "";
        QTest::newRow("no id") << "https://x.com/jack/status/"
                               << "";
        // These are Arabic-Indic digits, which QChar::isDigit would accept. Only 0 to 9 count in
        // an id.
        QTest::newRow("non-ASCII digits") << "https://x.com/jack/status/٤٢"
                                          << "";
        QTest::newRow("status in capitals") << "https://x.com/jack/STATUS/42"
                                            << "";
        QTest::newRow("16-character user") << "https://x.com/abcdefghijklmnop/status/5"
                                           << "";
        QTest::newRow("user with dot") << "https://x.com/ja.ck/status/5"
                                       << "";
        QTest::newRow("user with dash") << "https://x.com/ja-ck/status/5"
                                        << "";
        QTest::newRow("other segment") << "https://x.com/jack/status/42/likes"
                                       << "";
        QTest::newRow("photo without number") << "https://x.com/jack/status/42/photo"
                                              << "";
        // After photo or video comes one number and at most one slash, and nothing may follow.
        QTest::newRow("photo then more") << "https://x.com/jack/status/42/photo/1/extra"
                                         << "";
        // Has the same shape as the photo and video forms, so the name of the segment is checked
        // and not just its position.
        QTest::newRow("analytics segment") << "https://x.com/jack/status/42/analytics/1"
                                           << "";
        QTest::newRow("double slash") << "https://x.com/i/web/status/42//"
                                      << "";
        QTest::newRow("mobile subdomain") << "https://mobile.x.com/jack/status/20"
                                          << "";
        QTest::newRow("www twice") << "https://www.www.x.com/jack/status/20"
                                   << "";
        QTest::newRow("other host") << "https://example.com/jack/status/20"
                                    << "";
        // Together with the next row this requires the whole host to match: x.com may not be just
        // the beginning or the end of a longer name.
        QTest::newRow("suffix host") << "https://x.com.example.com/jack/status/20"
                                     << "";
        QTest::newRow("prefix host") << "https://xx.com/jack/status/20"
                                     << "";
        QTest::newRow("trailing-dot host") << "https://x.com./jack/status/20"
                                           << "";
        // 443 is the default port for https, but a port written out is refused all the same.
        // QUrl::port() gives 443 here and -1 when the address names no port.
        QTest::newRow("port 443") << "https://x.com:443/jack/status/20"
                                  << "";
        QTest::newRow("port 8443") << "https://x.com:8443/jack/status/20"
                                   << "";
        QTest::newRow("user info") << "https://jack@x.com/jack/status/20"
                                   << "";
        QTest::newRow("user and password") << "https://jack:pw@x.com/jack/status/20"
                                           << "";
        QTest::newRow("no host") << "https:///jack/status/20"
                                 << "";
        QTest::newRow("relative") << "/jack/status/20"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void canonicalURL() {
        QFETCH(QString, address);
        QFETCH(QString, canonical);
        const std::optional<QUrl> result = XPostLocation::canonicalURL(QUrl(address));
        if (canonical.isEmpty()) {
            // The failure message shows the address that was wrongly produced. The conditional
            // avoids dereferencing an empty result while that message is built.
            QVERIFY2(!result, qPrintable(result ? result->toString() : QString()));
            return;
        }
        // QVERIFY returns from the method when it fails, so the lines below can dereference the
        // result.
        QVERIFY(result.has_value());
        QCOMPARE(result->toString(), canonical);
        QVERIFY(!result->hasQuery());
        QVERIFY(!result->hasFragment());
        // The canonical address is itself recognised and maps to itself.
        QCOMPARE(XPostLocation::canonicalURL(*result), result);
    }
};

// The test needs only QtCore types, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TestXPostLocation)
#include "tst_xpostlocation.moc"
