#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One message of the realtime web socket protocol (JSON objects, protocol version 1.0.0):
// a topic ("phoenix" for the socket itself, "realtime:<name>" for a channel), an event, a payload
// object, and the client's refs, echoed in replies.
struct RealtimeMessage {
    QString topic;
    QString event;
    QJsonObject payload;
    QJsonValue ref = QJsonValue::Null;     // a string, or null for pushes from the server
    QJsonValue joinRef = QJsonValue::Null; // the ref of the channel's join

    // Reads a client's message; returns nothing (and says why) for anything malformed.
    static std::optional<RealtimeMessage> parse(const QByteArray& text, QString* error = nullptr);
    QByteArray toJson() const;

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

    bool matches(const QString& changedTable, const QString& type) const;
    QJsonObject toJson() const;

    // Reads the join payload's config.postgres_changes; throws std::invalid_argument with the
    // reason for a subscription that names an unknown table, event, schema or filter.
    static QList<ChangeSubscription> fromJoin(const QJsonObject& payload, qint64& nextID);
};
