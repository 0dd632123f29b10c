#pragma once

#include "jsonreader.h"

#include <QDateTime>

// A show that ended, as its marker in the archive tells it: the group its rows were filed under
// (the show's name), the stamp its posts share and how many there were.
struct PastShowRecord {
    QString name;
    QString endedAt; // the stamp as the backend wrote it, to find the posts by
    QDateTime ended;
    int postCount = 0;

    static PastShowRecord fromJson(const QJsonValue& json) {
        const JsonReader r(json);
        const QString name = r.requiredString(u"archive_group");
        const QJsonValue metadata = r.object().value(u"metadata");
        if (!metadata.isObject())
            throw DecodingError(QStringLiteral("A past show’s “metadata” is not an object."));
        const JsonReader m(metadata);
        const QString endedAt = m.requiredString(u"ended_at");
        const QDateTime ended = QDateTime::fromString(endedAt, Qt::ISODateWithMs);
        if (!ended.isValid())
            throw DecodingError(QStringLiteral("A past show’s “ended_at” is not a time."));
        const double count = m.optionalDouble(u"post_count").value_or(0);
        return {name, endedAt, ended, count >= 0 && count <= 1e9 ? int(count) : 0};
    }
};
