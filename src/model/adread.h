#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// One sponsor ad read. Made from a backend row only through the backend's validation; this JSON
// form, with all four members required, is the one kept in the local catalogue cache.
struct AdRead {
    qint64 id = 0;
    QString company;
    QString content;
    // Six hex digits, with or without a leading "#".
    QString color;

    qint64 identity() const { return id; }

    // Throws DecodingError when a member is missing or of the wrong type.
    static AdRead fromJson(const QJsonValue& json);
    QJsonObject toJson() const;

    friend bool operator==(const AdRead&, const AdRead&) = default;
};
