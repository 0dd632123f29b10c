/*
 * Checks the join code as plain text handling, with no server or window: one slot writes a code
 * and reads it back, the other feeds a table of texts to the parser. Qt Test runs texts() once for
 * each row of texts_data(), and an empty url column marks a text that must be refused.
 */
#include "joincode.h"

#include <QTest>

// The join code a colleague pastes: what is taken, and what is refused without a guess.
class TestJoinCode : public QObject {
    Q_OBJECT

private slots:
    void aCodeComesBackAsItWasGiven() {
        // The key carries characters with a meaning in a query: a plus can be read as a space, and
        // an equals sign parts name from value. They must survive the round trip.
        const JoinCode code{QUrl(QStringLiteral("http://192.168.1.20:54321")),
                            QStringLiteral("k3y.with-dots_and~tilde+plus/slash=")};
        const QString text = code.toText();
        QVERIFY(
            text.startsWith(QStringLiteral("plotboard:join?url=http://192.168.1.20:54321&key=")));
        // Space and line break around the code stand for a careless paste and must be ignored.
        const auto back = JoinCode::fromText(QStringLiteral("  ") + text + QStringLiteral("\n"));
        QVERIFY(back);
        QCOMPARE(back->url, code.url);
        QCOMPARE(back->key, code.key);
    }

    void texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url"); // empty: refused
        QTest::addColumn<QString>("key");
        QTest::newRow("link") << "plotboard:join?url=http%3A%2F%2F10.0.0.5%3A8080&key=abc"
                              << "http://10.0.0.5:8080"
                              << "abc";
        QTest::newRow("address and key") << "http://10.0.0.5:8080 abc"
                                         << "http://10.0.0.5:8080"
                                         << "abc";
        // A line break parts address and key as a space does, and the address loses its trailing
        // slash.
        QTest::newRow("on two lines") << "https://board.example/\nabc"
                                      << "https://board.example"
                                      << "abc";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("address only") << "http://10.0.0.5:8080"
                                      << ""
                                      << "";
        QTest::newRow("three words") << "http://10.0.0.5 abc def"
                                     << ""
                                     << "";
        QTest::newRow("other scheme") << "file:///etc/passwd abc"
                                      << ""
                                      << "";
        QTest::newRow("script") << "javascript:alert(1) abc"
                                << ""
                                << "";
        // The address inside a link must pass the same check once decoded, here to
        // javascript:alert(1).
        QTest::newRow("link to a script") << "plotboard:join?url=javascript%3Aalert(1)&key=abc"
                                          << ""
                                          << "";
        // The scheme is accepted, but three slashes leave the host empty.
        QTest::newRow("no host") << "http:///path abc"
                                 << ""
                                 << "";
        QTest::newRow("user in address") << "http://me:pw@10.0.0.5 abc"
                                         << ""
                                         << "";
        QTest::newRow("query in address") << "http://10.0.0.5/?x=1 abc"
                                          << ""
                                          << "";
        QTest::newRow("link without key") << "plotboard:join?url=http%3A%2F%2F10.0.0.5"
                                          << ""
                                          << "";
        // One unknown parameter refuses the whole link, though its address and key are good.
        QTest::newRow("link with more") << "plotboard:join?url=http%3A%2F%2F10.0.0.5&key=a&x=1"
                                        << ""
                                        << "";
        QTest::newRow("other action") << "plotboard:leave?url=http%3A%2F%2F10.0.0.5&key=a"
                                      << ""
                                      << "";
        // %0A decodes to a line feed, so the key has to be checked after decoding.
        QTest::newRow("control character in key")
            << "plotboard:join?url=http%3A%2F%2F10.0.0.5&key=a%0Ab"
            << ""
            << "";
        QTest::newRow("non-ASCII key") << "http://10.0.0.5 ключ"
                                       << ""
                                       << "";
        // The text is 5016 characters long: 16 up to the space, then the key.
        QTest::newRow("oversized") << "http://10.0.0.5 " + QString(5000, u'k') << ""
                                   << "";
    }
    void texts() {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(QString, key);
        const auto code = JoinCode::fromText(text);
        QCOMPARE(bool(code), !url.isEmpty());
        // Both functions must agree: there is a problem text exactly when there is no code.
        QCOMPARE(JoinCode::problemWith(text).isEmpty(), !url.isEmpty());
        if (code) {
            QCOMPARE(code->url, QUrl(url));
            QCOMPARE(code->key, key);
        }
    }
};

// No application object is created, so these tests can't rely on an event loop.
QTEST_APPLESS_MAIN(TestJoinCode)
#include "tst_joincode.moc"
