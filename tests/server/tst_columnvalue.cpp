/*
 * Checks the conversions between request text, JSON and stored column values by calling the
 * functions directly, with no server running. A slot whose name ends in _data fills a table, and
 * Qt Test runs the slot of the same name once per row, handing it the row through QFETCH. The two
 * reading tests share one convention: an empty expected value means that PostgrestError must be
 * thrown. The output test goes the other way, from a stored QVariant to JSON bytes, and the last
 * one splits a raw query string into ordered name and value pairs.
 */
#include "columnvalue.h"
#include "postgresterror.h"
#include "postgrestquery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// PostgreSQL's input rules for filter values and body members, and PostgREST's query decoding.
class TestColumnValue : public QObject {
    Q_OBJECT

private slots:
    void fromText_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored"); // empty: refused with 22P02 / 22003
        // The type goes in as an int because QFETCH must ask for exactly the type the column was
        // declared with; the test casts it back to ColumnType.
        const auto row = [](const char* name, ColumnType type, const char* text,
                            const char* stored) {
            QTest::newRow(name) << int(type) << QString::fromUtf8(text)
                                << QString::fromUtf8(stored);
        };
        using T = ColumnType;
        row("bigint", T::bigint, "42", "42");
        row("bigint spaces and sign", T::bigint, " -7 ", "-7");
        // This is 2^63 - 1, the largest value a signed 64-bit integer holds. The next row is one
        // higher and has to be refused, not wrapped or rounded.
        row("bigint max", T::bigint, "9223372036854775807", "9223372036854775807");
        row("bigint overflow", T::bigint, "9223372036854775808", "");
        row("bigint fraction", T::bigint, "1.0", "");
        row("bigint empty", T::bigint, "", "");
        row("float8", T::float8, "2.5", "2.5");
        row("float8 exponent", T::float8, "1e3", "1000");
        row("float8 word", T::float8, "two", "");
        row("uuid upper case", T::uuid, "8D3C1F3E-2A4B-4C5D-9E6F-7A8B9C0D1E2F",
            "8d3c1f3e-2a4b-4c5d-9e6f-7a8b9c0d1e2f");
        // Braces, missing dashes and upper case all end in one spelling, lower case in groups of
        // 8-4-4-4-12, so the same id is stored as the same text.
        row("uuid braces no dashes", T::uuid, "{8d3c1f3e2a4b4c5d9e6f7a8b9c0d1e2f}",
            "8d3c1f3e-2a4b-4c5d-9e6f-7a8b9c0d1e2f");
        row("uuid short", T::uuid, "8d3c1f3e-2a4b", "");
        // The digits add up to the right 32 (4 before the dashes, 28 after), so the doubled dash
        // alone is the reason for the refusal.
        row("uuid double dash", T::uuid, "8d3c--1f3e2a4b4c5d9e6f7a8b9c0d1e2f", "");
        row("uuid letters", T::uuid, "zzzzzzzz-2a4b-4c5d-9e6f-7a8b9c0d1e2f", "");
        row("timestamp Z", T::timestamptz, "2026-12-01T10:00:00Z",
            "2026-12-01T10:00:00.000000+00:00");
        // 12:30 at two hours ahead of UTC is 10:30 UTC. The stored form has offset +00:00 and six
        // fraction digits, whatever offset and precision came in.
        row("timestamp offset", T::timestamptz, "2026-12-01 12:30:00+02",
            "2026-12-01T10:30:00.000000+00:00");
        row("timestamp fraction", T::timestamptz, "2026-12-01T10:00:00.25+00:00",
            "2026-12-01T10:00:00.250000+00:00");
        row("timestamp garbage", T::timestamptz, "yesterday-ish", "");
        row("text kept", T::text, " a,b(c) ", " a,b(c) ");
        // Without the C++ escapes the input is {Ada,"Grace Hopper","a\"b"}, a PostgreSQL array
        // literal of three items. It is stored as the text of a JSON array.
        row("array literal", T::textArray, "{Ada,\"Grace Hopper\",\"a\\\"b\"}",
            "[\"Ada\",\"Grace Hopper\",\"a\\\"b\"]");
        row("empty array", T::textArray, "{}", "[]");
        row("array without braces", T::textArray, "Ada", "");
        row("array unclosed quote", T::textArray, "{\"Ada}", "");
        row("array empty item", T::textArray, "{a,,b}", "");
        // The keys come out sorted, a before b, although the input has b first.
        row("json", T::jsonb, "{\"b\":1,\"a\":[true,null]}", "{\"a\":[true,null],\"b\":1}");
        row("json broken", T::jsonb, "{", "");
    }

    void fromText() {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        const ColumnSchema column(QStringLiteral("c"), ColumnType(type));
        if (stored.isEmpty()) {
            // The return is needed because the macro goes on after a caught exception, and the
            // comparison below would then call fromText again and throw outside it.
            QVERIFY_THROWS_EXCEPTION(PostgrestError, ColumnValue::fromText(column, text));
            return;
        }
        QCOMPARE(ColumnValue::fromText(column, text).toString(), stored);
    }

    void fromJson_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("stored"); // "NULL" for SQL NULL; empty: refused
        const auto row = [](const char* name, ColumnType type, const char* json,
                            const char* stored) {
            QTest::newRow(name) << int(type) << QByteArray(json) << QString::fromUtf8(stored);
        };
        using T = ColumnType;
        row("null", T::bigint, "null", "NULL");
        // This is 2^53 + 1, which a double cannot hold: passing through one would give
        // 9007199254740992.
        row("integer", T::bigint, "9007199254740993", "9007199254740993");
        row("integer as text", T::bigint, "\"12\"", "12");
        row("fraction for bigint", T::bigint, "1.5", "");
        row("Boolean for bigint", T::bigint, "true", "");
        row("object for double", T::float8, "{}", "");
        row("number for text", T::text, "5", "5");
        row("object for text", T::text, "{\"a\":1}", "{\"a\":1}");
        row("array of strings", T::textArray, "[\"a\",\"b\"]", "[\"a\",\"b\"]");
        row("array of objects", T::textArray, "[{}]", "");
        row("number for uuid", T::uuid, "7", "");
    }

    void fromJson() {
        QFETCH(int, type);
        QFETCH(QByteArray, json);
        QFETCH(QString, stored);
        const ColumnSchema column(QStringLiteral("c"), ColumnType(type));
        // A JSON document has an array or object at its top, so a bare value such as null is
        // wrapped to [null] and taken out again.
        const QJsonValue value = QJsonDocument::fromJson("[" + json + "]").array().first();
        if (stored.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(PostgrestError, ColumnValue::fromJson(column, value));
            return;
        }
        const QVariant result = ColumnValue::fromJson(column, value);
        // A null is spelled out as NULL here because a null QVariant turns into an empty string,
        // which in this table stands for a refusal.
        QCOMPARE(result.isNull() ? QStringLiteral("NULL") : result.toString(), stored);
    }

    void jsonOutput_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QByteArray>("json");
        using T = ColumnType;
        QTest::newRow("null") << int(T::text) << QVariant() << QByteArray("null");
        QTest::newRow("escapes") << int(T::text) << QVariant(QStringLiteral("a\"b\\c\n\x01é"))
                                 << QByteArray("\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\"");
        QTest::newRow("whole double") << int(T::float8) << QVariant(3.0) << QByteArray("3");
        QTest::newRow("shortest double") << int(T::float8) << QVariant(0.1) << QByteArray("0.1");
        // The lowest 64-bit integer is written as a subtraction because 9223372036854775808
        // without its sign does not fit a long long literal.
        QTest::newRow("int64") << int(T::bigint) << QVariant(qint64(-9223372036854775807LL - 1))
                               << QByteArray("-9223372036854775808");
        // Trailing zeros of the fraction go, .250000 becoming .25; in the next row the whole
        // fraction goes, and its point with it.
        QTest::newRow("timestamp trims zeros")
            << int(T::timestamptz) << QVariant(QStringLiteral("2026-12-01T10:00:00.250000+00:00"))
            << QByteArray("\"2026-12-01T10:00:00.25+00:00\"");
        QTest::newRow("timestamp whole second")
            << int(T::timestamptz) << QVariant(QStringLiteral("2026-12-01T10:00:00.000000+00:00"))
            << QByteArray("\"2026-12-01T10:00:00+00:00\"");
    }

    void jsonOutput() {
        QFETCH(int, type);
        QFETCH(QVariant, stored);
        QFETCH(QByteArray, json);
        QByteArray out;
        ColumnValue::appendJson(out, ColumnType(type), stored);
        QCOMPARE(out, json);
    }

    void queryStringDecoding_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QStringList>("pairs"); // name=value, one entry each
        // A plus means a space and %2B a real plus. Pluses have to be replaced before the escapes
        // are decoded, or C%2B%2Bx would lose its pluses as well.
        QTest::newRow("plus and escapes")
            << QByteArray("a=C++x&b=C%2B%2Bx") << QStringList{"a=C  x", "b=C++x"};
        QTest::newRow("semicolon separates") << QByteArray("a=1;b=2") << QStringList{"a=1", "b=2"};
        QTest::newRow("bad escape kept") << QByteArray("a=%zz%4") << QStringList{"a=%zz%4"};
        // The empty piece between the two ampersands gives no pair, while a name without an equals
        // sign gets an empty value.
        QTest::newRow("no value") << QByteArray("a&&b=") << QStringList{"a=", "b="};
        QTest::newRow("equals in value") << QByteArray("a=eq.x=y") << QStringList{"a=eq.x=y"};
        QTest::newRow("utf-8") << QByteArray("a=%C3%A9") << QStringList{"a=é"};
    }

    void queryStringDecoding() {
        QFETCH(QByteArray, raw);
        QFETCH(QStringList, pairs);
        QStringList decoded;
        for (const auto& [name, value] : PostgrestQuery::decodeQueryString(raw))
            decoded << name + u'=' + value;
        QCOMPARE(decoded, pairs);
    }
};

QTEST_GUILESS_MAIN(TestColumnValue)
#include "tst_columnvalue.moc"
