#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One key/value entry of the shared settings table.
struct PlotboardSetting {
    QString key;
    std::optional<QString> value;

    // "key" is required; "value" may be missing or null, both meaning no value. Throws
    // DecodingError.
    static PlotboardSetting fromJson(const QJsonValue& json);
    // Leaves "value" out when there is none.
    QJsonObject toJson() const;

    friend bool operator==(const PlotboardSetting&, const PlotboardSetting&) = default;
};
