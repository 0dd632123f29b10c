/*
 * Holds the fixed description of the database's tables and answers lookups by name. The list is
 * built once, on first use, and everything handed out points into it, so other code can compare,
 * store and pass column pointers freely. Unknown names give null, and the caller decides what
 * error that is.
 */
#include "tableschema.h"

// The match is exact, including case. The pointer is into this table's own column list and lasts
// only as long as that table does.
const ColumnSchema* TableSchema::column(QStringView columnName) const {
    for (const ColumnSchema& c : columns) {
        if (c.name == columnName)
            return &c;
    }
    return nullptr;
}

QStringList TableSchema::columnNames() const {
    QStringList names;
    for (const ColumnSchema& c : columns)
        names << c.name;
    return names;
}

namespace Schema {

namespace {

using T = ColumnType;

// The blanks the hosted schema trims (btrim with these six characters).
const QString blanks = QStringLiteral("char(32, 9, 10, 13, 11, 12)");

// Text that is not blank and at most `limit` characters long (SQLite's length() counts
// characters, as char_length does).
QString presentText(const QString& column, int limit) {
    // The null test makes the condition plainly false for NULL, where length() and trim() alone
    // would give NULL, which is neither true nor false in SQL. A text of spaces and tabs trims to
    // nothing and fails. NEW refers to the row being written, so the condition only has meaning
    // inside a trigger.
    return QStringLiteral(R"(NEW."%1" IS NOT NULL AND length(NEW."%1") <= %2 AND )"
                          R"(trim(NEW."%1", %3) <> '')")
        .arg(column)
        .arg(limit)
        .arg(blanks);
}

// Only ad_read_content has named checks. Its color must be a hash sign and six hex digits: #1a2B3c
// passes, #fff fails on length, and #12345g fails the pattern.
QList<TableSchema> makeTables() {
    return {
        {QStringLiteral("sms"),
         {{"id", T::bigint, true, "identity"},
          {"created_at", T::timestamptz, true, "now"},
          {"content", T::text},
          {"location", T::float8},
          {"row_label", T::text},
          {"row_position", T::bigint},
          {"users", T::text},
          {"grid_section", T::text},
          {"type", T::text},
          {"archived_at", T::timestamptz},
          {"twilio_sid", T::text}},
         QStringLiteral("id"),
         {{"twilio_sid"}},
         {}},
        {QStringLiteral("archive_row_metadata"),
         {{"id", T::bigint, true, "identity"},
          {"archive_group", T::text, true, "__current__"},
          {"row_label", T::text, true},
          {"metadata", T::jsonb, true, "{}"},
          {"created_at", T::timestamptz, true, "now"}},
         QStringLiteral("id"),
         {{"archive_group", "row_label"}},
         {}},
        {QStringLiteral("plotboard-articles"),
         {{"id", T::uuid, true, "uuid"},
          {"url", T::text, true},
          {"canonical_url", T::text},
          {"title", T::text},
          {"image_url", T::text},
          {"description", T::text},
          {"authors", T::textArray, true, "[]"},
          {"summary", T::text},
          {"body_text", T::text},
          {"scraped_at", T::timestamptz, true, "now"},
          {"created_at", T::timestamptz, true, "now"}},
         QStringLiteral("id"),
         {},
         {}},
        {QStringLiteral("plotboard-settings"),
         {{"key", T::text, true}, {"value", T::text}, {"updated_at", T::timestamptz, true, "now"}},
         QStringLiteral("key"),
         {},
         {}},
        {QStringLiteral("ad_read_content"),
         {{"id", T::bigint, true, "identity"},
          {"company", T::text},
          {"content", T::text},
          {"color", T::text},
          {"created_at", T::timestamptz, true, "now"}},
         QStringLiteral("id"),
         {},
         {{QStringLiteral("ad_read_content_company_check"),
           presentText(QStringLiteral("company"), AdReadLimits::company)},
          {QStringLiteral("ad_read_content_content_check"),
           presentText(QStringLiteral("content"), AdReadLimits::content)},
          {QStringLiteral("ad_read_content_color_check"),
           QStringLiteral(
               R"(NEW."color" IS NOT NULL AND length(NEW."color") = 7 AND NEW."color" )"
               R"(GLOB '#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]')")}}},
    };
}

} // namespace

const QList<TableSchema>& tables() {
    // A local static is built on the first call and lives until the program ends, which is what
    // keeps the pointers from table() and column() valid. The list must stay const, since changing
    // it could move its elements.
    static const QList<TableSchema> all = makeTables();
    return all;
}

// Names are bare, without a schema: "sms" is found, "public.sms" is not.
const TableSchema* table(QStringView name) {
    for (const TableSchema& t : tables()) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

QString typeName(ColumnType type) {
    // There is no default case, so a compiler can warn when a new type lacks a name. jsonb answers
    // "json", the word PostgreSQL itself uses in its syntax errors for both types.
    switch (type) {
    case T::bigint:
        return QStringLiteral("bigint");
    case T::float8:
        return QStringLiteral("double precision");
    case T::text:
        return QStringLiteral("text");
    case T::uuid:
        return QStringLiteral("uuid");
    case T::timestamptz:
        return QStringLiteral("timestamp with time zone");
    case T::jsonb:
        return QStringLiteral("json");
    case T::textArray:
        return QStringLiteral("text[]");
    }
    return {};
}

} // namespace Schema
