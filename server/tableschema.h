#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The five tables the app reads and writes, as the local backend stores them. Column and table
// names in SQL only ever come from here, never from a request.
enum class ColumnType {
    bigint, // 64-bit integer
    float8, // double precision
    text,
    uuid,        // stored as lower-case canonical text
    timestamptz, // stored as fixed-width UTC text, so text order is time order
    jsonb,       // stored as compact JSON text
    textArray,   // text[]: stored as a compact JSON array of strings
};

struct ColumnSchema {
    ColumnSchema(QString name, ColumnType type, bool notNull = false, QString defaultValue = {})
        : name(std::move(name))
        , type(type)
        , notNull(notNull)
        , defaultValue(std::move(defaultValue)) {}

    QString name;
    ColumnType type = ColumnType::text;
    bool notNull = false;
    // Default made by the store on insert when the column is not given: "identity", "now",
    // "uuid", or a literal JSON/text value; empty for none (NULL).
    QString defaultValue;
};

// A rule every new or changed row must keep, as a hosted table's CHECK constraint of the same
// name: `condition` is SQLite SQL over the row as NEW."column", and a row it does not hold for
// is refused whoever writes it. Rows stored before the rule are kept as they are.
struct CheckSchema {
    QString name;
    QString condition;
};

struct TableSchema {
    QString name;
    QList<ColumnSchema> columns;
    QString primaryKey;
    // Extra unique keys, each a list of columns (a single-column key that allows many NULLs).
    QList<QStringList> uniqueKeys;
    QList<CheckSchema> checks;

    const ColumnSchema* column(QStringView columnName) const;
    QStringList columnNames() const;
};

// An ad read's company and text: not blank, and at most this many characters (as the hosted
// schema's constraints).
namespace AdReadLimits {
constexpr int company = 80;
constexpr int content = 2000;
} // namespace AdReadLimits

namespace Schema {

const QList<TableSchema>& tables();
const TableSchema* table(QStringView name);
// PostgreSQL's name for a column type, for error texts.
QString typeName(ColumnType type);

} // namespace Schema
