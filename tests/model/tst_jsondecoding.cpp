/*
 * Checks how JSON from the backend becomes article texts, settings and ad reads, and how the last
 * two are written back. JsonReader turns bytes into a JSON value or a whole list, and each type's
 * fromJson then picks its members and throws DecodingError when one is missing or of the wrong
 * type. The data tables hold raw bytes, so the parser is tested together with the types. Unknown
 * members are ignored, while 64-bit ids must survive exactly.
 */
#include "adread.h"
#include "articletext.h"
#include "decodingerror.h"
#include "jsonreader.h"
#include "plotboardsetting.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

// Lets Qt Test keep an optional string in a data table column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// For literals without a NUL byte only, since the conversion from a char pointer stops at the
// first one.
QJsonValue json(const char* text) {
    return JsonReader::parse(QByteArray(text));
}

// Without white space and with QJsonObject's sorted keys, the same object gives the same bytes, so
// tests can compare the text directly.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class TestJsonDecoding : public QObject {
    Q_OBJECT

private slots:
    void articleText_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<QString>("bodyText");
        const std::optional<QString> none;
        QTest::newRow("both") << QByteArray(R"({"summary":"Short","body_text":"Long"})") << true
                              << std::optional<QString>("Short") << "Long";
        QTest::newRow("no summary")
            << QByteArray(R"({"body_text":"Long"})") << true << none << "Long";
        // A null summary counts as an absent one. An empty body_text is accepted, while a null one
        // further down is refused.
        QTest::newRow("null summary")
            << QByteArray(R"({"summary":null,"body_text":""})") << true << none << "";
        QTest::newRow("unknown members ignored")
            << QByteArray(R"({"id":"x","body_text":"Long","extra":[1,{}]})") << true << none
            << "Long";
        // From here on decoding must fail, so the last two columns are only fillers that are not
        // compared.
        QTest::newRow("no body_text")
            << QByteArray(R"({"summary":"Short"})") << false << none << "";
        QTest::newRow("null body_text")
            << QByteArray(R"({"body_text":null})") << false << none << "";
        QTest::newRow("number body_text")
            << QByteArray(R"({"body_text":12})") << false << none << "";
        QTest::newRow("array summary")
            << QByteArray(R"({"summary":["a"],"body_text":"x"})") << false << none << "";
        QTest::newRow("not an object") << QByteArray(R"(["body_text"])") << false << none << "";
    }

    void articleText() {
        QFETCH(QByteArray, input);
        QFETCH(bool, decodes);
        QFETCH(std::optional<QString>, summary);
        QFETCH(QString, bodyText);
        // Leaves after the check, because decoding the same input again below would throw out of
        // the test.
        if (!decodes) {
            QVERIFY_THROWS_EXCEPTION(DecodingError,
                                     ArticleText::fromJson(JsonReader::parse(input)));
            return;
        }
        const ArticleText text = ArticleText::fromJson(JsonReader::parse(input));
        QCOMPARE(text.summary, summary);
        QCOMPARE(text.bodyText, bodyText);
    }

    void decodingErrorNamesTheMember() {
        // Caught by hand, because the macro for expected exceptions does not hand over the
        // exception, and here its text matters. QFAIL returns from the test if nothing is thrown.
        try {
            ArticleText::fromJson(json(R"({"summary":"Short"})"));
            QFAIL("decoded without body_text");
        } catch (const DecodingError& error) {
            QCOMPARE(error.description(),
                     QStringLiteral("The data couldn’t be read: “body_text” is missing."));
        }
        try {
            AdRead::fromJson(json(R"({"id":"1","company":"A","content":"B","color":"fff"})"));
            QFAIL("decoded a string id");
        } catch (const DecodingError& error) {
            // detail() is only the part about the member, while description() puts a general
            // sentence before it.
            QCOMPARE(error.detail(), QStringLiteral("“id” is not a 64-bit integer."));
        }
    }

    void settingWithNullValue() {
        const PlotboardSetting setting =
            PlotboardSetting::fromJson(json(R"({"key":"stream_title","value":null})"));
        QCOMPARE(setting.key, QStringLiteral("stream_title"));
        QVERIFY(!setting.value.has_value());
        // A setting without a value leaves the member out when written, rather than writing null.
        // Read again, both forms give an empty optional.
        QCOMPARE(compact(setting.toJson()), QByteArray(R"({"key":"stream_title"})"));

        const PlotboardSetting missing = PlotboardSetting::fromJson(json(R"({"key":"k"})"));
        QVERIFY(!missing.value.has_value());
    }

    void settingRoundTrip() {
        const PlotboardSetting setting{QStringLiteral("stream_title"),
                                       QStringLiteral("Ep. 12 “live”")};
        QCOMPARE(PlotboardSetting::fromJson(JsonReader::parse(compact(setting.toJson()))), setting);
        // The optional holds a string here, though an empty one, so the value is written as \"\"
        // and not left out as for a setting with no value.
        const PlotboardSetting empty{QStringLiteral("stream_title_ready"), QString()};
        QCOMPARE(compact(empty.toJson()), QByteArray(R"({"key":"stream_title_ready","value":""})"));
    }

    void settingRefusesWrongShapes_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("no key") << QByteArray(R"({"value":"x"})");
        QTest::newRow("null key") << QByteArray(R"({"key":null,"value":"x"})");
        QTest::newRow("number value") << QByteArray(R"({"key":"k","value":1})");
        QTest::newRow("bool value") << QByteArray(R"({"key":"k","value":true})");
        // An array around a valid object is refused too; it is not unwrapped.
        QTest::newRow("array") << QByteArray(R"([{"key":"k"}])");
    }

    void settingRefusesWrongShapes() {
        QFETCH(QByteArray, input);
        QVERIFY_THROWS_EXCEPTION(DecodingError,
                                 PlotboardSetting::fromJson(JsonReader::parse(input)));
    }

    void adReadIdsAreExact_data() {
        QTest::addColumn<QByteArray>("idText");
        QTest::addColumn<qint64>("id");
        QTest::newRow("small") << QByteArray("7") << qint64(7);
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        // The smallest positive whole number that a double cannot hold. Passed through a double it
        // would come back as 9007199254740992.
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << qint64(9007199254740993LL);
        QTest::newRow("max") << QByteArray("9223372036854775807")
                             << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << QByteArray("-9223372036854775808")
                             << std::numeric_limits<qint64>::min();
        // A number written with a decimal point is accepted as long as its value is whole; 1.5 is
        // refused further down.
        QTest::newRow("whole double") << QByteArray("12.0") << qint64(12);
    }

    void adReadIdsAreExact() {
        QFETCH(QByteArray, idText);
        QFETCH(qint64, id);
        // The id is put in as raw text, so the parser sees exactly the digits of the table row,
        // including 12.0. The extra member x must be ignored.
        const QByteArray input =
            R"({"id":)" + idText +
            R"(,"company":"RUZI","content":"Read it","color":"#1E90FF","x":1})";
        const AdRead read = AdRead::fromJson(JsonReader::parse(input));
        QCOMPARE(read.id, id);
        QCOMPARE(read.company, QStringLiteral("RUZI"));
        QCOMPARE(read.color, QStringLiteral("#1E90FF"));

        const QByteArray encoded = compact(read.toJson());
        // Looks at the written digits themselves, since a round trip alone would not show how the
        // id was written. For 12.0 the text must hold 12.
        QVERIFY2(encoded.contains(R"("id":)" + QByteArray::number(id)), encoded.constData());
        QCOMPARE(AdRead::fromJson(JsonReader::parse(encoded)), read);
    }

    void adReadRefusesWrongShapes_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("fractional id")
            << QByteArray(R"({"id":1.5,"company":"A","content":"B","color":"C"})");
        // This is 2^63, one more than the largest qint64. It must be refused, not rounded to the
        // maximum or wrapped to a negative id.
        QTest::newRow("id beyond 64 bits")
            << QByteArray(R"({"id":9223372036854775808,"company":"A","content":"B","color":"C"})");
        QTest::newRow("huge id") << QByteArray(
            R"({"id":1e300,"company":"A","content":"B","color":"C"})");
        QTest::newRow("string id")
            << QByteArray(R"({"id":"1","company":"A","content":"B","color":"C"})");
        QTest::newRow("null id") << QByteArray(
            R"({"id":null,"company":"A","content":"B","color":"C"})");
        QTest::newRow("no color") << QByteArray(R"({"id":1,"company":"A","content":"B"})");
        QTest::newRow("null content")
            << QByteArray(R"({"id":1,"company":"A","content":null,"color":"C"})");
        QTest::newRow("object company")
            << QByteArray(R"({"id":1,"company":{},"content":"B","color":"C"})");
    }

    void adReadRefusesWrongShapes() {
        QFETCH(QByteArray, input);
        QVERIFY_THROWS_EXCEPTION(DecodingError, AdRead::fromJson(JsonReader::parse(input)));
    }

    void catalogueArrays() {
        const QByteArray input = R"([{"id":1,"company":"A","content":"a","color":"000000"},
                                     {"id":2,"company":"B","content":"b","color":"ffffff"}])";
        const QList<AdRead> reads = JsonReader::decodeArray<AdRead>(input);
        QCOMPARE(reads.size(), 2);
        QCOMPARE(reads.at(1).id, 2);
        // An array with no elements is valid and gives an empty list, while input with no bytes at
        // all is an error, as malformedJson shows.
        QVERIFY(JsonReader::decodeArray<AdRead>(QByteArray("[]")).isEmpty());

        // One bad element fails the whole array; an object is not an array.
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, JsonReader::decodeArray<AdRead>(QByteArray(
                               R"([{"id":1,"company":"A","content":"a","color":"0"},{"id":2}])")));
        QVERIFY_THROWS_EXCEPTION(
            DecodingError, JsonReader::decodeArray<AdRead>(
                               QByteArray(R"({"id":1,"company":"A","content":"a","color":"0"})")));
    }

    void malformedJson_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated object") << QByteArray(R"({"key":"k")");
        QTest::newRow("truncated array") << QByteArray("[1,");
        QTest::newRow("bare word") << QByteArray("nul");
        // A complete array followed by anything but white space is refused as a whole; the valid
        // start is not used.
        QTest::newRow("trailing garbage") << QByteArray("[] x");
        QTest::newRow("invalid UTF-8") << QByteArray("[\"\xff\xfe\"]");
        // The length is passed because the constructor would otherwise stop at the NUL after the
        // letter a.
        QTest::newRow("NUL byte") << QByteArray("[\"a\0b\"]", 8);
        QTest::newRow("single quotes") << QByteArray("{'key':'k'}");
        // Deep nesting must end in a DecodingError and not exhaust the stack. The next row closes
        // all its brackets, so it is not merely truncated input.
        QTest::newRow("deep nesting") << QByteArray(100000, '[');
        QTest::newRow("deep closed nesting") << QByteArray(5000, '[') + QByteArray(5000, ']');
    }

    void malformedJson() {
        QFETCH(QByteArray, input);
        // Whatever goes wrong in the parser must surface as the same exception type as a wrong
        // member, so callers need to catch only one.
        QVERIFY_THROWS_EXCEPTION(DecodingError, JsonReader::decodeArray<PlotboardSetting>(input));
    }

    void largeArraysDecodeWhole() {
        QByteArray input = "[";
        // With 64 characters in each value this makes roughly 9 MB of JSON, far more than the
        // other inputs here.
        const int count = 100000;
        for (int i = 0; i < count; ++i) {
            // A comma goes before each element but the first, since JSON allows none at the end.
            if (i)
                input += ',';
            input += "{\"key\":\"k" + QByteArray::number(i) + "\",\"value\":\"" +
                     QByteArray(64, 'v') + "\"}";
        }
        input += ']';
        const QList<PlotboardSetting> settings = JsonReader::decodeArray<PlotboardSetting>(input);
        QCOMPARE(settings.size(), count);
        // The count together with the last key shows that nothing was cut off and that the order
        // was kept.
        QCOMPARE(settings.last().key, QStringLiteral("k99999"));
    }
};

QTEST_GUILESS_MAIN(TestJsonDecoding)
#include "tst_jsondecoding.moc"
