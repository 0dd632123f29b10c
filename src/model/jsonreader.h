#pragma once

#include "decodingerror.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Strict reading of one JSON object: a required member must be present and of the right JSON type,
// an optional member may be missing or null but never of another type. Members not asked for are
// ignored. Every failure throws DecodingError naming the member.
class JsonReader {
public:
    // Throws unless value is a JSON object.
    explicit JsonReader(const QJsonValue& value);
    explicit JsonReader(QJsonObject object)
        : m_object(std::move(object)) {}

    QString requiredString(QStringView key) const;
    std::optional<QString> optionalString(QStringView key) const;
    // Integers are read exactly over the whole 64-bit range; fractions and out-of-range numbers
    // fail.
    qint64 requiredInt64(QStringView key) const;
    std::optional<qint64> optionalInt64(QStringView key) const;
    double requiredDouble(QStringView key) const;
    std::optional<double> optionalDouble(QStringView key) const;
    bool requiredBool(QStringView key) const;
    std::optional<bool> optionalBool(QStringView key) const;
    QStringList requiredStringArray(QStringView key) const;
    std::optional<QStringList> optionalStringArray(QStringView key) const;

    const QJsonObject& object() const { return m_object; }

    // Parses a whole JSON text; throws DecodingError for anything that is not JSON.
    static QJsonValue parse(const QByteArray& json);
    // Parses a JSON array of records, decoding each element with T::fromJson, in order.
    template <typename T>
    static QList<T> decodeArray(const QByteArray& json);
    template <typename T>
    static QList<T> decodeArray(const QJsonValue& value);

private:
    QJsonValue present(QStringView key) const;
    [[noreturn]] void wrongType(QStringView key, const char* expected) const;

    QJsonObject m_object;
};

template <typename T>
QList<T> JsonReader::decodeArray(const QByteArray& json) {
    return decodeArray<T>(parse(json));
}

template <typename T>
QList<T> JsonReader::decodeArray(const QJsonValue& value) {
    if (!value.isArray())
        throw DecodingError(QStringLiteral("expected a JSON array."));
    const QJsonArray array = value.toArray();
    QList<T> result;
    result.reserve(array.size());
    for (const QJsonValue& element : array)
        result.append(T::fromJson(element));
    return result;
}
