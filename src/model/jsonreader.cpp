/*
 * Reads typed members out of a JSON object and throws DecodingError when one does not fit.
 * Required readers fetch through present(), which rejects a missing key; optional readers look the
 * key up directly and return no value for missing or null. Both kinds check the JSON type before
 * converting, because QJsonValue's converters quietly return a default on a mismatch. A mismatch
 * ends in wrongType(), which does not return, so the code after such a check may rely on the type.
 */
#include "jsonreader.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

QString quoted(QStringView key) {
    return QStringLiteral("“%1”").arg(key);
}

// toInteger() returns its default for anything that is not a whole number within 64 bits; asking
// with two different defaults tells a real value from the default.
std::optional<qint64> exactInteger(const QJsonValue& value) {
    // JSON has one number type, so isDouble() is true for integers too.
    if (!value.isDouble())
        return std::nullopt;
    // A stored 7 returns at once. A stored 0 gives 0 for both defaults and is accepted below; 2.5
    // gives 0 and then 1, the two defaults, and is rejected.
    const qint64 first = value.toInteger(0);
    if (first != 0)
        return first;
    if (value.toInteger(1) == 0)
        return 0;
    return std::nullopt;
}

} // namespace

JsonReader::JsonReader(const QJsonValue& value) {
    if (!value.isObject())
        throw DecodingError(QStringLiteral("expected a JSON object."));
    m_object = value.toObject();
}

QJsonValue JsonReader::present(QStringView key) const {
    // The iterator tells an absent key from one holding null. A null is returned as it is, so the
    // caller's type check reports the wrong type, not a missing member.
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd())
        throw DecodingError(QStringLiteral("%1 is missing.").arg(quoted(key)));
    return it.value();
}

void JsonReader::wrongType(QStringView key, const char* expected) const {
    // The two-argument arg() fills both places in one pass, so a key that itself contains "%2" is
    // not substituted again.
    throw DecodingError(QStringLiteral("%1 is not %2.").arg(quoted(key), QLatin1String(expected)));
}

QString JsonReader::requiredString(QStringView key) const {
    const QJsonValue value = present(key);
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

std::optional<QString> JsonReader::optionalString(QStringView key) const {
    const QJsonValue value = m_object.value(key);
    // value() gives Undefined for an absent key, which is a different type from an explicit null,
    // so both are tested.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        wrongType(key, "a string");
    return value.toString();
}

qint64 JsonReader::requiredInt64(QStringView key) const {
    const auto integer = exactInteger(present(key));
    if (!integer)
        wrongType(key, "a 64-bit integer");
    return *integer;
}

std::optional<qint64> JsonReader::optionalInt64(QStringView key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const auto integer = exactInteger(value);
    if (!integer)
        wrongType(key, "a 64-bit integer");
    return integer;
}

double JsonReader::requiredDouble(QStringView key) const {
    const QJsonValue value = present(key);
    if (!value.isDouble())
        wrongType(key, "a number");
    return value.toDouble();
}

std::optional<double> JsonReader::optionalDouble(QStringView key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        wrongType(key, "a number");
    return value.toDouble();
}

bool JsonReader::requiredBool(QStringView key) const {
    const QJsonValue value = present(key);
    if (!value.isBool())
        wrongType(key, "a Boolean");
    return value.toBool();
}

std::optional<bool> JsonReader::optionalBool(QStringView key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        wrongType(key, "a Boolean");
    return value.toBool();
}

QStringList JsonReader::requiredStringArray(QStringView key) const {
    const QJsonValue value = present(key);
    // Null has to be refused here: optionalStringArray() would return no value for it, and
    // dereferencing that is undefined behaviour. Absent keys have already thrown in present().
    if (value.isNull())
        wrongType(key, "an array of strings");
    return *optionalStringArray(key);
}

std::optional<QStringList> JsonReader::optionalStringArray(QStringView key) const {
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        wrongType(key, "an array of strings");
    const QJsonArray array = value.toArray();
    QStringList strings;
    strings.reserve(array.size());
    // One element of another type fails the whole array, null elements included; an empty array
    // gives an empty list, not an absent one.
    for (const QJsonValue& element : array) {
        if (!element.isString())
            wrongType(key, "an array of strings");
        strings.append(element.toString());
    }
    return strings;
}

QJsonValue JsonReader::parse(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("not valid JSON (%1 at offset %2).")
                                .arg(error.errorString())
                                .arg(error.offset));
    // The result keeps the kind of the top level, so decodeArray() can tell an array from an
    // object and refuse the latter.
    if (document.isArray())
        return document.array();
    return document.object();
}
