/*
 * Decodes a post as the board reads it, adding the assigned hosts and the type to the placement
 * columns; only the id is required.
 */
#pragma once

#include "jsonreader.h"

#include <optional>

// A posts-table row as the board reads it.
struct SMSRow {
    qint64 id = 0;
    std::optional<QString> content;
    std::optional<double> location;
    std::optional<QString> rowLabel;
    std::optional<qint64> rowPosition;
    std::optional<QString> users;
    std::optional<QString> gridSection;
    std::optional<QString> type;

    static SMSRow fromJson(const QJsonValue& json) {
        const JsonReader r(json);
        // Values are matched to fields by position: a field added or moved above must be added or
        // moved here too.
        return {r.requiredInt64(u"id"),
                r.optionalString(u"content"),
                r.optionalDouble(u"location"),
                r.optionalString(u"row_label"),
                r.optionalInt64(u"row_position"),
                r.optionalString(u"users"),
                r.optionalString(u"grid_section"),
                r.optionalString(u"type")};
    }
};
