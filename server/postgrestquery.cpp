/*
 * Turns the raw query string of a REST request into a PostgrestQuery bound to one table. parse()
 * splits and decodes the string, hands select, order, limit and offset to their own parsers and
 * takes other names, apart from two ignored write options, as column filters. Faulty input leaves
 * as a thrown PostgrestError, so a returned query names existing columns only and keeps within the
 * size limits. Columns are held as pointers into the TableSchema, which must outlive the query.
 */
#include "postgrestquery.h"

#include "columnvalue.h"
#include "postgresterror.h"
#include "urlencoding.h"

namespace {

// Dereferenced without a check, which relies on the lenient mode yielding a value even for
// malformed escapes.
QString decodeComponent(QByteArrayView raw) {
    return *UrlEncoding::decodeComponent(raw, UrlEncoding::Escapes::lenient);
}

// An empty result stands for all columns and is filled in by parse(). An empty text is different:
// it splits into one empty name and is refused.
QList<const ColumnSchema*> parseSelect(const TableSchema& table, const QString& text) {
    QList<const ColumnSchema*> columns;
    if (text.trimmed() == u"*")
        return columns;
    const QStringList names = text.split(u',');
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        // A star within a list expands in place and repeats are kept: "id,*" selects id twice, and
        // both count towards maxSelectedColumns.
        if (name == u"*") {
            for (const ColumnSchema& c : table.columns)
                columns << &c;
            continue;
        }
        // Aliases, casts and embedded resources are not part of this backend's dialect.
        if (name.isEmpty() || name.contains(u':') || name.contains(u'(') || name.contains(u')'))
            throw PostgrestError::parseFailure(QStringLiteral("select"), text);
        const ColumnSchema* column = table.column(name);
        if (!column)
            throw PostgrestError::unknownColumn(table.name, name);
        columns << column;
    }
    return columns;
}

// The items of in.(a,"b,c",d): unquoted items end at "," or ")"; quoted ones may hold anything,
// with backslash escapes.
QStringList parseInList(const QString& filterText, QStringView list) {
    if (!list.startsWith(u'(') || !list.endsWith(u')') || list.size() < 2)
        throw PostgrestError::parseFailure(QStringLiteral("filter"), filterText);
    const QStringView inner = list.mid(1, list.size() - 2);
    QStringList items;
    // "()" is an empty list, whereas "(\"\")" holds one item, the empty string.
    if (inner.isEmpty())
        return items;
    qsizetype i = 0;
    // Each round reads one item and then its comma. For a,"b,c",d the items are a, then b,c and
    // then d. A comma at the end starts one more round, so "(a,)" gives a and an empty item.
    // Spaces are kept, and a quote counts as opening only directly after the bracket or comma.
    while (true) {
        QString item;
        if (i < inner.size() && inner[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < inner.size()) {
                const QChar c = inner[i++];
                // A backslash takes the next character literally, so \" does not close the item.
                // As the very last character it is kept as text, and the item then fails as
                // unclosed.
                if (c == u'\\' && i < inner.size()) {
                    item += inner[i++];
                } else if (c == u'"') {
                    closed = true;
                    break;
                } else {
                    item += c;
                }
            }
            // Only a comma or the end may follow a closing quote; "b"x is refused.
            if (!closed || (i < inner.size() && inner[i] != u','))
                throw PostgrestError::parseFailure(QStringLiteral("filter"), filterText);
        } else {
            while (i < inner.size() && inner[i] != u',') {
                // A bracket in an unquoted item is refused; such values have to be quoted.
                if (inner[i] == u')' || inner[i] == u'(')
                    throw PostgrestError::parseFailure(QStringLiteral("filter"), filterText);
                item += inner[i++];
            }
        }
        items << item;
        if (i >= inner.size())
            return items;
        ++i; // the comma
    }
}

PostgrestQuery::Filter parseFilter(const TableSchema& table, const QString& name,
                                   const QString& text) {
    using Op = PostgrestQuery::Operator;
    // Looked up before the operator is read, so a misspelt parameter such as limt=5 is reported as
    // an unknown column.
    const ColumnSchema* column = table.column(name);
    if (!column)
        throw PostgrestError::unknownColumn(table.name, name);

    // Only the first dot separates the operator, so "eq.3.14" compares with "3.14".
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        throw PostgrestError::parseFailure(QStringLiteral("filter"), text);
    const QStringView op = QStringView(text).left(dot);
    const QString value = text.mid(dot + 1);

    PostgrestQuery::Filter filter{column, Op::eq, {}};
    static const QList<QPair<QString, Op>> comparisons = {
        {"eq", Op::eq},   {"neq", Op::neq}, {"gt", Op::gt},
        {"gte", Op::gte}, {"lt", Op::lt},   {"lte", Op::lte},
    };
    for (const auto& [opName, opValue] : comparisons) {
        if (op == opName) {
            filter.op = opValue;
            filter.values << ColumnValue::fromText(*column, value);
            return filter;
        }
    }
    if (op == u"in") {
        filter.op = Op::in;
        const QStringList items = parseInList(text, value);
        // Counts items before converting them, repeats included: 10000 pass, 10001 are refused.
        if (items.size() > 10000)
            throw PostgrestError(400, QStringLiteral("54000"),
                                 QStringLiteral("too many values in an in() filter"));
        for (const QString& item : items)
            filter.values << ColumnValue::fromText(*column, item);
        return filter;
    }
    if (op == u"is") {
        // Letter case is ignored for the word after "is." but not for operators: "is.NULL" works,
        // "IS.null" is refused.
        const QString what = value.toLower();
        if (what == u"null") {
            filter.op = Op::isNull;
            return filter;
        }
        if (what == u"not_null") {
            filter.op = Op::isNotNull;
            return filter;
        }
        if (what == u"true" || what == u"false" || what == u"unknown")
            throw PostgrestError(
                400, QStringLiteral("42804"),
                QStringLiteral("argument of IS %1 must be type boolean, not type %2")
                    .arg(what.toUpper(), Schema::typeName(column->type)));
    }
    // Also reached by negated forms: "not.eq.1" has the operator "not", which none of the branches
    // knows.
    throw PostgrestError::parseFailure(QStringLiteral("filter"), text);
}

// Reads column, optional direction and optional null placement, in that order.
// "created.desc.nullslast" gives descending with nulls last; plain "created.desc" gives descending
// with nulls first.
QList<PostgrestQuery::OrderTerm> parseOrder(const TableSchema& table, const QString& text) {
    QList<PostgrestQuery::OrderTerm> terms;
    for (const QString& item : text.split(u',')) {
        const QStringList parts = item.split(u'.');
        if (parts.size() > 3 || parts.first().trimmed().isEmpty())
            throw PostgrestError::parseFailure(QStringLiteral("order"), text);
        const ColumnSchema* column = table.column(parts.first().trimmed());
        if (!column)
            throw PostgrestError::unknownColumn(table.name, parts.first().trimmed());
        PostgrestQuery::OrderTerm term{column, false, false};
        bool nullsGiven = false;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString& modifier = parts[i];
            // A direction counts only straight after the column, so "id.nullsfirst" is accepted
            // but "id.nullsfirst.desc" is refused. nullsGiven rejects a second null placement and
            // tells an explicit nullslast from none.
            if (i == 1 && modifier == u"asc")
                term.descending = false;
            else if (i == 1 && modifier == u"desc")
                term.descending = true;
            else if (!nullsGiven && modifier == u"nullsfirst")
                term.nullsFirst = nullsGiven = true;
            else if (!nullsGiven && modifier == u"nullslast")
                nullsGiven = true;
            else
                throw PostgrestError::parseFailure(QStringLiteral("order"), text);
        }
        // PostgreSQL's defaults: ascending puts nulls last, descending puts them first.
        if (!nullsGiven)
            term.nullsFirst = term.descending;
        terms << term;
    }
    return terms;
}

PostgrestError tooMany(const QString& what, qsizetype limit) {
    return PostgrestError(400, QStringLiteral("54000"),
                          QStringLiteral("too many %1 in one request").arg(what),
                          QStringLiteral("at most %1 are allowed").arg(limit));
}

void checkSize(const PostgrestQuery& query) {
    if (query.select.size() > PostgrestQuery::maxSelectedColumns)
        throw tooMany(QStringLiteral("selected columns"), PostgrestQuery::maxSelectedColumns);
    if (query.order.size() > PostgrestQuery::maxOrderTerms)
        throw tooMany(QStringLiteral("order terms"), PostgrestQuery::maxOrderTerms);
    if (query.filters.size() > PostgrestQuery::maxFilters)
        throw tooMany(QStringLiteral("filters"), PostgrestQuery::maxFilters);
}

qint64 parseCount(const QString& what, const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // toLongLong() clears ok for empty text and for numbers beyond 64 bits, but would read "+5" as
    // 5, so a plus sign is refused separately. Zero is accepted.
    if (!ok || value < 0 || text.startsWith(u'+'))
        throw PostgrestError::parseFailure(what, text);
    return value;
}

} // namespace

// Splits the raw bytes first and decodes afterwards, so an escaped %26 or %3D stays part of its
// value. Only the first "=" separates name and value. "a=1;b" gives a with "1" and b with a null
// string; empty pairs, as in "a=1&&b=2", are skipped.
QList<QPair<QString, QString>> PostgrestQuery::decodeQueryString(const QByteArray& rawQuery) {
    QList<QPair<QString, QString>> pairs;
    qsizetype start = 0;
    while (start <= rawQuery.size()) {
        qsizetype end = start;
        while (end < rawQuery.size() && rawQuery[end] != '&' && rawQuery[end] != ';')
            ++end;
        const QByteArrayView pair = QByteArrayView(rawQuery).sliced(start, end - start);
        if (!pair.isEmpty()) {
            const qsizetype equals = pair.indexOf('=');
            if (equals < 0)
                pairs.append({decodeComponent(pair), QString()});
            else
                pairs.append({decodeComponent(pair.first(equals)),
                              decodeComponent(pair.sliced(equals + 1))});
        }
        start = end + 1;
    }
    return pairs;
}

// When select, order, limit or offset is repeated, the last one counts, while filters add up, so
// "n=gte.1&n=lt.5" keeps both. A column named like one of the reserved parameters cannot be
// filtered on.
PostgrestQuery PostgrestQuery::parse(const TableSchema& table, const QByteArray& rawQuery) {
    PostgrestQuery query;
    query.table = &table;
    for (const auto& [name, value] : decodeQueryString(rawQuery)) {
        if (name == u"select")
            query.select = parseSelect(table, value);
        else if (name == u"order")
            query.order = parseOrder(table, value);
        else if (name == u"limit")
            query.limit = parseCount(QStringLiteral("limit"), value);
        else if (name == u"offset")
            query.offset = parseCount(QStringLiteral("offset"), value);
        else if (name == u"columns" || name == u"on_conflict")
            continue; // write options this backend does not need
        else
            query.filters << parseFilter(table, name, value);
    }
    // Covers both a missing select and a bare "*", so callers get an explicit column list in
    // schema order.
    if (query.select.isEmpty()) {
        for (const ColumnSchema& c : table.columns)
            query.select << &c;
    }
    // Comes after the columns are filled in, so the limit on selected columns applies to an
    // implied "all" as well.
    checkSize(query);
    return query;
}
