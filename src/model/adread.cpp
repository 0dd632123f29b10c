/*
 * Converts an ad read to and from a JSON object with the same four keys, so fromJson can read what
 * toJson wrote.
 */
#include "adread.h"

#include "jsonreader.h"

AdRead AdRead::fromJson(const QJsonValue& json) {
    // The values below fill the struct by position, in its declaration order.
    const JsonReader reader(json);
    return {reader.requiredInt64(u"id"), reader.requiredString(u"company"),
            reader.requiredString(u"content"), reader.requiredString(u"color")};
}

QJsonObject AdRead::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("company"), company},
            {QStringLiteral("content"), content},
            {QStringLiteral("color"), color}};
}
