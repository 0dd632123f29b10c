/*
 * Turns column values given as text or JSON into the form they are stored in, and writes stored
 * values out as JSON. fromJson hands strings to the same parsers that fromText uses, so both
 * accept the same spellings. Stored values are a 64-bit integer for bigint, a double for float8
 * and text for the rest, with jsonb and text[] held as compact JSON. appendJson depends on exactly
 * these forms, so a change to how a type is stored has to be made on both sides. Input that does
 * not fit the column is thrown as a PostgrestError.
 */
#include "columnvalue.h"

#include "postgresterror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cctype>
#include <cmath>

namespace ColumnValue {

namespace {

QString compactJson(const QJsonValue& value) {
    // QJsonDocument holds only objects and arrays: write the value inside an array and unwrap it.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The added brackets let a bare scalar such as 5 parse. The size check then refuses blank text,
// which gives no element, and "1,2", which gives two. An empty optional means bad text, as
// distinct from a valid JSON null.
std::optional<QJsonValue> parseJsonValue(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

// " 42 " gives 42, 9223372036854775808 is reported as out of range (22003) and "12a" as invalid
// input. The messages quote the text as it was given, untrimmed.
QVariant bigintFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (ok && !trimmed.isEmpty() && !trimmed.contains(u' '))
        return value;
    // Digits that do not fit are a range error in PostgreSQL, anything else a syntax error.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (digits.match(trimmed).hasMatch())
        throw PostgrestError(
            400, QStringLiteral("22003"),
            QStringLiteral("value \"%1\" is out of range for type bigint").arg(text));
    throw PostgrestError::invalidInput(QStringLiteral("bigint"), text);
}

QVariant float8FromText(const QString& text) {
    const QString trimmed = text.trimmed().toLower();
    // The special values are matched by name first, so that the isfinite check below can refuse
    // any other input that does not end as a finite number, such as 1e400.
    if (trimmed == u"nan")
        return std::nan("");
    if (trimmed == u"infinity" || trimmed == u"inf" || trimmed == u"+infinity" ||
        trimmed == u"+inf")
        return HUGE_VAL;
    if (trimmed == u"-infinity" || trimmed == u"-inf")
        return -HUGE_VAL;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || trimmed.isEmpty() || !std::isfinite(value))
        throw PostgrestError::invalidInput(QStringLiteral("double precision"), text);
    return value;
}

// Accepts upper or lower case, optional braces and optional hyphens, and returns lower case
// grouped 8-4-4-4-12, so all accepted spellings of one uuid are stored as the same text.
QVariant uuidFromText(const QString& text) {
    QStringView digits = text;
    if (digits.startsWith(u'{') && digits.endsWith(u'}'))
        digits = digits.mid(1, digits.size() - 2);
    QString hex;
    hex.reserve(32);
    int sinceHyphen = 0;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const QChar c = digits[i];
        if (c == u'-') {
            // PostgreSQL allows a hyphen after any group of four digits, never two in a row.
            if (sinceHyphen == 0 || hex.size() % 4 != 0 || i == digits.size() - 1)
                throw PostgrestError::invalidInput(QStringLiteral("uuid"), text);
            sinceHyphen = 0;
            continue;
        }
        // isxdigit is defined only for unsigned char values and EOF, so characters beyond ASCII
        // are replaced by 0, which is no hex digit.
        if (!isxdigit(c.unicode() < 128 ? c.unicode() : 0))
            throw PostgrestError::invalidInput(QStringLiteral("uuid"), text);
        hex += c.toLower();
        ++sinceHyphen;
    }
    if (hex.size() != 32)
        throw PostgrestError::invalidInput(QStringLiteral("uuid"), text);
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20));
}

// Brings PostgreSQL's spellings to ISO 8601 before Qt parses them. "2024-01-02 03:04:05+02"
// becomes "2024-01-02T03:04:05+02:00" and is stored as "2024-01-02T01:04:05.000000+00:00".
QVariant timestampFromText(const QString& text) {
    QString iso = text.trimmed();
    if (iso.size() > 10 && iso[10] == u' ')
        iso[10] = u'T';
    if (iso.endsWith(u" UTC", Qt::CaseInsensitive))
        iso = iso.left(iso.size() - 4) + u'Z';
    // A short offset such as +02 gets its minutes.
    static const QRegularExpression shortOffset(QStringLiteral("[+-][0-9]{2}$"));
    // The length check keeps the "-02" at the end of the bare date 2024-01-02 from being taken for
    // an offset.
    if (iso.size() > 10 && shortOffset.match(iso).hasMatch())
        iso += QStringLiteral(":00");
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        throw PostgrestError::invalidInput(QStringLiteral("timestamp with time zone"), text);
    // setTimeZone keeps the clock reading and only changes its zone; toUTC would shift it by the
    // machine's local offset.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeZone(QTimeZone::utc()); // no offset given: the server's zone is UTC
    return timestampText(time);
}

// PostgreSQL's array literal for text[]: {a,"b c",d} with backslash escapes in quoted items.
QVariant textArrayFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    const auto malformed = [&] {
        return PostgrestError(400, QStringLiteral("22P02"),
                              QStringLiteral("malformed array literal: \"%1\"").arg(text));
    };
    if (!trimmed.startsWith(u'{') || !trimmed.endsWith(u'}'))
        throw malformed();
    QJsonArray items;
    const QStringView inner = QStringView(trimmed).mid(1, trimmed.size() - 2);
    qsizetype i = 0;
    // "{}" has to be handled before the loop, which treats an empty unquoted item as malformed.
    if (inner.trimmed().isEmpty())
        return compactJson(items);
    // Each turn reads one item and then needs a comma or the end. {a,"b c",d} gives ["a","b
    // c","d"].
    while (i <= inner.size()) {
        while (i < inner.size() && inner[i].isSpace())
            ++i;
        QString item;
        // Inside quotes, commas, braces and the word null are plain text, and an empty item is
        // allowed. The unquoted branch refuses all of these except the comma, which ends the item.
        if (i < inner.size() && inner[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < inner.size()) {
                const QChar c = inner[i++];
                // The character after a backslash is taken as it is, so an escaped quote does not
                // close the item.
                if (c == u'\\' && i < inner.size()) {
                    item += inner[i++];
                } else if (c == u'"') {
                    closed = true;
                    break;
                } else {
                    item += c;
                }
            }
            if (!closed)
                throw malformed();
            while (i < inner.size() && inner[i].isSpace())
                ++i;
        } else {
            while (i < inner.size() && inner[i] != u',') {
                if (inner[i] == u'"' || inner[i] == u'{' || inner[i] == u'}')
                    throw malformed();
                item += inner[i++];
            }
            item = item.trimmed();
            if (item.isEmpty())
                throw malformed();
            if (item.compare(u"null", Qt::CaseInsensitive) == 0)
                throw PostgrestError(400, QStringLiteral("23502"),
                                     QStringLiteral("array elements may not be null"));
        }
        items.append(item);
        if (i >= inner.size())
            break;
        // Refuses anything left between an item and the next comma, as in {"a"b}.
        if (inner[i] != u',')
            throw malformed();
        ++i;
        // A comma needs an item after it, so {a,} is malformed.
        if (i == inner.size())
            throw malformed();
    }
    return compactJson(items);
}

QString jsonText(const QJsonValue& value) {
    return compactJson(value);
}

} // namespace

QVariant fromText(const ColumnSchema& column, const QString& text) {
    switch (column.type) {
    case ColumnType::bigint:
        return bigintFromText(text);
    case ColumnType::float8:
        return float8FromText(text);
    case ColumnType::text:
        return text;
    case ColumnType::uuid:
        return uuidFromText(text);
    case ColumnType::timestamptz:
        return timestampFromText(text);
    // Parsing and rewriting drops the spacing and sorts object keys, as QJsonObject keeps them in
    // order: {"b": 1, "a": 2} is stored as {"a":2,"b":1}. The text null is stored as the JSON
    // value null, not as a null column.
    case ColumnType::jsonb: {
        const auto value = parseJsonValue(text);
        if (!value)
            throw PostgrestError::invalidInput(QStringLiteral("json"), text);
        return compactJson(*value);
    }
    case ColumnType::textArray:
        return textArrayFromText(text);
    }
    return {};
}

QVariant fromJson(const ColumnSchema& column, const QJsonValue& value) {
    // JSON null becomes a null column for every type, jsonb included.
    if (value.isNull() || value.isUndefined())
        return {};
    const QString typeName = Schema::typeName(column.type);
    switch (column.type) {
    case ColumnType::bigint:
        if (value.isDouble()) {
            // toInteger returns its default for a number that is no whole 64-bit integer, so a
            // result of 0 is ambiguous and is asked for again with another default. 0 gives 0 both
            // times and is accepted; 2.5 gives 0 and then 1 and is refused.
            const qint64 integer = value.toInteger(0);
            if ((integer != 0 || value.toInteger(1) == 0))
                return integer;
            throw PostgrestError::invalidInput(typeName, jsonText(value));
        }
        if (value.isString())
            return bigintFromText(value.toString());
        throw PostgrestError::invalidInput(typeName, jsonText(value));
    case ColumnType::float8:
        if (value.isDouble())
            return value.toDouble();
        if (value.isString())
            return float8FromText(value.toString());
        throw PostgrestError::invalidInput(typeName, jsonText(value));
    case ColumnType::text:
        // A JSON number, Boolean, object or array is stored as its JSON text, as PostgreSQL does.
        return value.isString() ? value.toString() : jsonText(value);
    case ColumnType::uuid:
    case ColumnType::timestamptz:
        if (value.isString())
            return fromText(column, value.toString());
        throw PostgrestError::invalidInput(typeName, jsonText(value));
    case ColumnType::jsonb:
        return jsonText(value);
    case ColumnType::textArray: {
        // A string is read as an array literal, so "{a,b}" and ["a","b"] are stored alike.
        if (value.isString())
            return textArrayFromText(value.toString());
        if (!value.isArray())
            throw PostgrestError(
                400, QStringLiteral("22P02"),
                QStringLiteral("malformed array literal: \"%1\"").arg(jsonText(value)));
        QJsonArray strings;
        // Scalars become strings, so [1,"a",true] is stored as ["1","a","true"]. Null, objects and
        // nested arrays are refused.
        for (const QJsonValue& item : value.toArray()) {
            if (item.isString())
                strings.append(item);
            else if (item.isDouble() || item.isBool())
                strings.append(jsonText(item));
            else
                throw PostgrestError(
                    400, QStringLiteral("22P02"),
                    QStringLiteral("malformed array literal: \"%1\"").arg(jsonText(value)));
        }
        return jsonText(strings);
    }
    }
    return {};
}

namespace {

// The escape of one character that JSON does not take as it is in a string.
void appendEscaped(QByteArray& out, unsigned char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    default: {
        static const char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
    }
}

} // namespace

void appendJsonString(QByteArray& out, QStringView text) {
    appendJsonUtf8(out, text.toUtf8());
}

// The input must already be valid UTF-8, as bytes from 0x80 up are copied unchanged.
void appendJsonUtf8(QByteArray& out, QByteArrayView utf8) {
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    // Runs of characters that need no escape are copied in one go.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Where char is signed, bytes of multi-byte characters would be negative without the cast
        // and be escaped as control characters.
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Copies the run before the special character and starts the next one after it. For a"b
        // this writes a, then the escaped quote, and the append after the loop writes b.
        out.append(utf8.data() + plain, i - plain);
        plain = i + 1;
        appendEscaped(out, c);
    }
    out.append(utf8.data() + plain, utf8.size() - plain);
    out += '"';
}

// Expects values in the form fromText and fromJson return.
void appendJson(QByteArray& out, ColumnType type, const QVariant& stored) {
    if (stored.isNull()) {
        out += "null";
        return;
    }
    switch (type) {
    case ColumnType::bigint:
        out += QByteArray::number(stored.toLongLong());
        return;
    case ColumnType::float8: {
        const double value = stored.toDouble();
        // JSON has no number for NaN or the infinities, so they are written as strings, which
        // fromJson reads back.
        if (std::isnan(value))
            out += "\"NaN\"";
        else if (std::isinf(value))
            out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        else
            out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
        return;
    }
    case ColumnType::text:
    case ColumnType::uuid:
        appendJsonString(out, stored.toString());
        return;
    case ColumnType::timestamptz: {
        // Stored with six fraction digits; PostgreSQL prints them without trailing zeros.
        QString text = stored.toString();
        const qsizetype dot = text.indexOf(u'.');
        const qsizetype offset = text.lastIndexOf(u'+');
        // Turns .120000+00:00 into .12+00:00, and .000000+00:00 into +00:00 with the dot removed
        // as well. Text without a fraction or a plus sign is written as it is.
        if (dot > 0 && offset > dot) {
            qsizetype end = offset;
            while (end > dot + 1 && text[end - 1] == u'0')
                --end;
            if (end == dot + 1)
                end = dot;
            text.remove(end, offset - end);
        }
        appendJsonString(out, text);
        return;
    }
    case ColumnType::jsonb:
    case ColumnType::textArray:
        // The stored text is already JSON; quoting it would turn an object or array into a string.
        out += stored.toString().toUtf8();
        return;
    }
}

// Converting to UTC first is what makes the literal +00:00 true. QDateTime counts milliseconds, so
// the last three of the six digits are a fixed 000. The fixed width lets stored texts with
// four-digit years sort in time order.
QString timestampText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'000+00:00'"));
}

QString now() {
    return timestampText(QDateTime::currentDateTimeUtc());
}

} // namespace ColumnValue
