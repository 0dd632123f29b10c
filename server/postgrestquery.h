#pragma once

#include "tableschema.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

// A PostgREST query string read against one table: the selected columns, the filters (all ANDed),
// the order and the limit. Values are already converted to the stored form of their column, so
// building SQL from it never needs request text. Throws PostgrestError for anything malformed.
struct PostgrestQuery {
    enum class Operator { eq, neq, gt, gte, lt, lte, in, isNull, isNotNull };

    struct Filter {
        const ColumnSchema* column = nullptr;
        Operator op = Operator::eq;
        QList<QVariant> values; // one for comparisons, any number for in, none for is
    };

    struct OrderTerm {
        const ColumnSchema* column = nullptr;
        bool descending = false;
        bool nullsFirst = false;
    };

    const TableSchema* table = nullptr;
    QList<const ColumnSchema*> select; // every column when the query names none
    QList<Filter> filters;
    QList<OrderTerm> order;
    std::optional<qint64> limit;
    std::optional<qint64> offset;

    // What one statement may hold. SQLite refuses longer result or order lists and deeper
    // expressions, so such a request is refused before any SQL is built.
    static constexpr qsizetype maxSelectedColumns = 2000;
    static constexpr qsizetype maxOrderTerms = 2000;
    static constexpr qsizetype maxFilters = 500;

    static PostgrestQuery parse(const TableSchema& table, const QByteArray& rawQuery);

    // Splits a raw query string as PostgREST does: pairs separated by "&" or ";", "+" read as a
    // space, percent escapes decoded (a malformed escape stays as written), UTF-8 text.
    static QList<QPair<QString, QString>> decodeQueryString(const QByteArray& rawQuery);
};
