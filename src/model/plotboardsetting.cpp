/*
 * Converts a setting to and from JSON; an explicit null reads as no value and is then written back
 * by omission.
 */
#include "plotboardsetting.h"

#include "jsonreader.h"

PlotboardSetting PlotboardSetting::fromJson(const QJsonValue& json) {
    const JsonReader reader(json);
    return {reader.requiredString(u"key"), reader.optionalString(u"value")};
}

QJsonObject PlotboardSetting::toJson() const {
    QJsonObject object{{QStringLiteral("key"), key}};
    if (value)
        object.insert(QStringLiteral("value"), *value);
    return object;
}
