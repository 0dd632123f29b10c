#pragma once

#include "tableschema.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QVariant>

// Conversions between what a request carries and what the store keeps, following PostgreSQL's
// input rules for each column type. Invalid input throws PostgrestError (22P02 and friends).
// A null QVariant is SQL NULL.
namespace ColumnValue {

// A filter value: PostgreSQL's text input of the column type.
QVariant fromText(const ColumnSchema& column, const QString& text);
// A member of a JSON request body.
QVariant fromJson(const ColumnSchema& column, const QJsonValue& value);
// Appends the JSON form of a stored value, as PostgREST writes it.
void appendJson(QByteArray& out, ColumnType type, const QVariant& stored);
void appendJsonString(QByteArray& out, QStringView text);
// The same for text already in UTF-8.
void appendJsonUtf8(QByteArray& out, QByteArrayView utf8);

// Timestamps are kept as fixed-width UTC text with microseconds, so text order is time order.
QString timestampText(const QDateTime& time);
QString now();

} // namespace ColumnValue
