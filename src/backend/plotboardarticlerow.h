/*
 * Turns one JSON article object into a typed row, keeping absent optional texts distinct from
 * empty ones and throwing DecodingError when the id is not a UUID.
 */
#pragma once

#include "jsonreader.h"

#include <QUuid>

#include <optional>

// An article row as the board reads it.
struct PlotboardArticleRow {
    QUuid id;
    QString url;
    std::optional<QString> canonicalURL;
    std::optional<QString> title;
    std::optional<QString> imageURL;
    std::optional<QString> description;
    QStringList authors;

    static PlotboardArticleRow fromJson(const QJsonValue& json) {
        const JsonReader r(json);
        const QString idText = r.requiredString(u"id");
        const QUuid id = QUuid::fromString(idText);
        // fromString() gives the null UUID both for unreadable text and for the all-zero UUID, so
        // the text itself tells them apart.
        if (id.isNull() && idText != QStringLiteral("00000000-0000-0000-0000-000000000000"))
            throw DecodingError(QStringLiteral("“id” is not a UUID."));
        // The values follow the order of the fields; several neighbours share a type, so a swap
        // would still compile.
        return {id,
                r.requiredString(u"url"),
                r.optionalString(u"canonical_url"),
                r.optionalString(u"title"),
                r.optionalString(u"image_url"),
                r.optionalString(u"description"),
                r.requiredStringArray(u"authors")};
    }
};
