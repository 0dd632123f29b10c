#pragma once

#include "tableschema.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// One message of the realtime web socket protocol: a topic ("phoenix" for the socket itself,
// "realtime:<name>" for a channel), an event, a payload object, and the client's refs, echoed in
// replies. Version 1.0.0 writes it as a JSON object, 2.0.0 as an array
// [join_ref, ref, topic, event, payload]; a socket uses the version its client connected with.
struct RealtimeMessage {
    enum class Version { v1, v2 };

    QString topic;
    QString event;
    QJsonObject payload;
    QJsonValue ref = QJsonValue::Null;     // a string, or null for pushes from the server
    QJsonValue joinRef = QJsonValue::Null; // the ref of the channel's join

    // The version a socket's address asks for (its vsn parameter); 1.0.0 when none is given.
    // Returns nothing for a version this server does not speak.
    static std::optional<Version> versionFromQuery(const QString& query);
    // Reads a client's message; returns nothing (and says why) for anything malformed.
    static std::optional<RealtimeMessage>
    parse(const QByteArray& text, Version version = Version::v1, QString* error = nullptr);
    QByteArray toJson(Version version = Version::v1) const;

    // The reply to this message, with its topic and refs.
    RealtimeMessage reply(const QString& status, const QJsonObject& response) const;
};

// What a channel's join asks for: row changes of one table (or every table of the schema when
// none is named), of one type or all ("*"), optionally only rows whose column equals a value.
struct ChangeSubscription {
    qint64 id = 0;
    QString event;  // "*", "INSERT", "UPDATE" or "DELETE"
    QString schema; // always "public" here
    QString table;  // empty: every table
    QString filter; // as the client sent it, echoed in the reply; empty: none
    QString filterColumn;
    QString filterValue;
    QVariant filterStored; // the value in the column's stored form, compared by its type

    static constexpr qsizetype maxFilterValueBytes = 1024;

    bool matches(const QString& changedTable, const QString& type) const;
    // Whether a stored value of the filter's column passes the filter (NULL equals nothing).
    bool filterPasses(ColumnType type, const QVariant& stored) const;
    QJsonObject toJson() const;

    // Reads the join payload's config.postgres_changes; throws std::invalid_argument with the
    // reason for a subscription that names an unknown table, event, schema or filter.
    static QList<ChangeSubscription> fromJoin(const QJsonObject& payload, qint64& nextID);
};
