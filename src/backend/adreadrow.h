#pragma once

#include "jsonreader.h"

#include <optional>

// An ad-read row as stored; it becomes an AdRead only after validation.
struct AdReadRow {
    qint64 id = 0;
    std::optional<QString> company;
    std::optional<QString> content;
    std::optional<QString> color;

    static AdReadRow fromJson(const QJsonValue& json) {
        const JsonReader r(json);
        return {r.requiredInt64(u"id"), r.optionalString(u"company"), r.optionalString(u"content"),
                r.optionalString(u"color")};
    }
};
