/*
 * Decodes the columns that decide where a post stands on the board; only the id is required.
 */
#pragma once

#include "jsonreader.h"

#include <optional>

// The placement view of a posts-table row.
struct SMSPlacementRow {
    qint64 id = 0;
    std::optional<QString> content;
    std::optional<double> location;
    std::optional<QString> rowLabel;
    std::optional<qint64> rowPosition;
    std::optional<QString> gridSection;

    static SMSPlacementRow fromJson(const QJsonValue& json) {
        const JsonReader r(json);
        // Aggregate initialization goes by position, so this list must keep the order in which the
        // fields are declared.
        return {r.requiredInt64(u"id"),           r.optionalString(u"content"),
                r.optionalDouble(u"location"),    r.optionalString(u"row_label"),
                r.optionalInt64(u"row_position"), r.optionalString(u"grid_section")};
    }
};
