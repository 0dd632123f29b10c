/*
 * Feeds property lists to SupabaseConfiguration and checks what comes back: decoded fields for
 * good input, a DecodingError for bad input. Two helpers build the input in memory, one as XML
 * text around given entries and one in binary form through libplist. The last test goes through
 * the disk instead, pointing the PLOTBOARD_CONFIG variable at a temporary folder and calling
 * load(), so it changes the environment of the whole process and clears it at the end.
 */
#include "decodingerror.h"
#include "plotboarderror.h"
#include "supabaseconfiguration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <plist/plist.h>

namespace {

QByteArray xmlPlist(const QByteArray& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
           "PLIST "
           "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
           "version=\"1.0\"><dict>" +
           entries + "</dict></plist>\n";
}

// The dictionary takes ownership of the strings put in it, so one plist_free releases the whole
// tree. libplist allocates the output buffer, which may be freed only after QByteArray has made
// its own copy.
QByteArray binaryPlist() {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "url", plist_new_string("https://project.example.co"));
    plist_dict_set_item(dict, "anonKey", plist_new_string("binary-key"));
    plist_dict_set_item(dict, "toNumber", plist_new_string("+15550000000"));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    plist_free(dict);
    const QByteArray data(bytes, qsizetype(length));
    free(bytes);
    return data;
}

} // namespace

class TestSupabaseConfiguration : public QObject {
    Q_OBJECT

private slots:
    void decodes() {
        const SupabaseConfiguration xml = SupabaseConfiguration::fromPropertyList(
            xmlPlist("<key>url</key><string>https://project.example.co</string><key>anonKey</"
                     "key><string>k&amp;1</string>"
                     "<key>ingestionURL</key><string>https://ingest.example.com/api/sms</"
                     "string><key>other</key><integer>5</integer>"
                     "<key>updateFeedURL</key><string>https://example.com/appcast.xml</string>"));
        QCOMPARE(xml.url, QStringLiteral("https://project.example.co"));
        QCOMPARE(xml.anonKey, QStringLiteral("k&1"));
        QCOMPARE(xml.ingestionURL, std::optional<QString>("https://ingest.example.com/api/sms"));
        // An absent optional key decodes to an empty optional, while the unknown integer entry
        // "other" is passed over without an error.
        QVERIFY(!xml.articleTextURL);
        QCOMPARE(xml.updateFeedURL, std::optional<QString>("https://example.com/appcast.xml"));

        const SupabaseConfiguration binary = SupabaseConfiguration::fromPropertyList(binaryPlist());
        QCOMPARE(binary.anonKey, QStringLiteral("binary-key"));
        QCOMPARE(binary.toNumber, std::optional<QString>("+15550000000"));
        QVERIFY(!binary.updateFeedURL);
    }

    void refuses_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("no url") << xmlPlist("<key>anonKey</key><string>k</string>");
        QTest::newRow("no key") << xmlPlist("<key>url</key><string>https://p.co</string>");
        QTest::newRow("url not a string")
            << xmlPlist("<key>url</key><integer>1</integer><key>anonKey</key><string>k</string>");
        QTest::newRow("optional entry of another type")
            << xmlPlist("<key>url</key><string>u</string><key>anonKey</key><string>k</"
                        "string><key>fromNumber</key><true/>");
        QTest::newRow("update feed of another type")
            << xmlPlist("<key>url</key><string>u</string><key>anonKey</key><string>k</"
                        "string><key>updateFeedURL</key><integer>1</integer>");
        QTest::newRow("array at the top")
            << QByteArray("<plist version=\"1.0\"><array><string>u</string></array></plist>");
        QTest::newRow("not a plist") << QByteArray("url = https://p.co");
        QTest::newRow("empty") << QByteArray();
        // Twenty bytes keep the 8-byte header that marks a binary plist but lose the trailer at
        // its end, without which the objects cannot be located.
        QTest::newRow("truncated binary") << binaryPlist().left(20);
        // libplist aborts when asked for a copy of a string with a NUL in it.
        QTest::newRow("NUL in a string")
            << xmlPlist(QByteArray("<key>url</key><string>https://p.co</string><key>anonKey</key>"
                                   "<string>k") +
                        '\0' + "ey</string>");
        // The NUL is spelled as a character reference, so the raw bytes hold none and a scan for
        // zero bytes would not catch it.
        QTest::newRow("NUL as a reference")
            << xmlPlist("<key>url</key><string>https://p&#0;.co</string><key>anonKey</key>"
                        "<string>k</string>");
        QTest::newRow("oversized") << QByteArray(2 * 1024 * 1024, ' ');
        // Each space becomes 18 characters, 360000 in all, and the cut at 200000 leaves about
        // 11111 dictionaries opened and never closed. The input stays far smaller than the 2 MiB
        // row above, so depth is what sets it apart.
        QTest::newRow("deeply nested")
            << QByteArray("<plist><dict>") +
                   QByteArray(20000, ' ').replace(" ", "<key>a</key><dict>").left(200000);
    }

    void refuses() {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(DecodingError, SupabaseConfiguration::fromPropertyList(data));
    }

    void findsTheFile() {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath("Custom.plist");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(xmlPlist("<key>url</key><string>http://127.0.0.1:1</string><key>anonKey</"
                            "key><string>k</string>"));
        file.close();

        qputenv("PLOTBOARD_CONFIG", path.toUtf8());
        // The variable replaces the search list rather than adding to it: this one path is all
        // that is left.
        QCOMPARE(SupabaseConfiguration::searchPaths(), QStringList{path});
        QCOMPARE(SupabaseConfiguration::load().url, QStringLiteral("http://127.0.0.1:1"));

        qputenv("PLOTBOARD_CONFIG", QDir(folder.path()).filePath("missing.plist").toUtf8());
        try {
            SupabaseConfiguration::load();
            QFAIL("loaded a missing file");
        } catch (const PlotboardError& error) {
            // The message names the standard file even though the path asked for ended in
            // missing.plist.
            QCOMPARE(error.errorDescription(),
                     QStringLiteral("SupabaseConfig.plist is missing from the app."));
        }

        // A folder where the file should be cannot be read: that error, not "missing".
        qputenv("PLOTBOARD_CONFIG", folder.path().toUtf8());
        QVERIFY_THROWS_EXCEPTION(std::exception, SupabaseConfiguration::load());
        // Handlers are tried in order, so PlotboardError has to come before the general one, or a
        // wrong "missing" error could pass unnoticed.
        try {
            SupabaseConfiguration::load();
        } catch (const PlotboardError&) {
            QFAIL("an unreadable file is not a missing one");
        } catch (const std::exception&) {
        }
        qunsetenv("PLOTBOARD_CONFIG");
        QVERIFY(SupabaseConfiguration::searchPaths().size() >= 3);
    }
};

QTEST_GUILESS_MAIN(TestSupabaseConfiguration)
#include "tst_supabaseconfiguration.moc"
