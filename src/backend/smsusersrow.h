#pragma once

#include "jsonreader.h"

#include <optional>

// The hosts a posts-table row is assigned to.
struct SMSUsersRow {
    qint64 id = 0;
    std::optional<QString> users;

    static SMSUsersRow fromJson(const QJsonValue& json) {
        const JsonReader r(json);
        return {r.requiredInt64(u"id"), r.optionalString(u"users")};
    }
};
