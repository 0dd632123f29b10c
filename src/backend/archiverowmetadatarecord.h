#pragma once

#include "jsonreader.h"

#include <optional>

// Title and description of a row of the current board, and its place when the crew has ordered
// the rows (rows made in the app always have one).
struct ArchiveRowMetadata {
    QString title;
    QString description;
    std::optional<double> order = std::nullopt;
};

struct ArchiveRowMetadataRecord {
    QString rowLabel;
    ArchiveRowMetadata metadata;

    static ArchiveRowMetadataRecord fromJson(const QJsonValue& json) {
        const JsonReader r(json);
        const QString label = r.requiredString(u"row_label");
        const QJsonValue metadata = r.object().value(u"metadata");
        if (metadata.isUndefined())
            throw DecodingError(QStringLiteral("“metadata” is missing."));
        if (!metadata.isObject())
            throw DecodingError(QStringLiteral("“metadata” is not an object."));
        const JsonReader m(metadata);
        return {label,
                {m.requiredString(u"title"), m.requiredString(u"description"),
                 m.optionalDouble(u"order")}};
    }
};
