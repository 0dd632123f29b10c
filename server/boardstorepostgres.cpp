// BoardStore over PostgreSQL: the tables are schema.sql's; the server adds its change log, a
// write counter and the stored images in a schema of its own.
#include "boardstore.h"
#include "columnvalue.h"
#include "postgresterror.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

QString quoted(const QString& name) {
    return u'"' + name + u'"';
}

// Names are the schema's own; as text they are written with doubled quotes.
QString literal(QString text) {
    text.replace(u'\'', QStringLiteral("''"));
    return u'\'' + text + u'\'';
}

// A timestamp as the store keeps it: fixed-width UTC text with microseconds.
QString utcText(const QString& expression) {
    return QStringLiteral(R"(to_char(%1 AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"'))")
        .arg(expression);
}

// One write of a table logged as the SQLite triggers log it: the row as the write left it, each
// value in the form the store keeps (floats as exact text).
QString loggedValue(const ColumnSchema& column) {
    const QString value = QStringLiteral("NEW.") + quoted(column.name);
    switch (column.type) {
    case ColumnType::bigint:
        return value;
    case ColumnType::timestamptz:
        return utcText(value);
    case ColumnType::textArray:
        return QStringLiteral("to_json(%1)::text").arg(value);
    default:
        return value + QStringLiteral("::text");
    }
}

// The tables the server's triggers are on, as the writers lock them: the board functions take
// archive_row_metadata before sms.
QString loggedTables() {
    QStringList names{quoted(QStringLiteral("archive_row_metadata"))};
    for (const TableSchema& table : Schema::tables()) {
        if (table.name != u"archive_row_metadata")
            names << quoted(table.name);
    }
    return QStringLiteral("public.") + names.join(QStringLiteral(", public."));
}

// The server's own objects. Trigger functions run as their owner, so writes made by the app
// through a hosted project's own REST service are logged too; nobody else may reach the schema.
// Every write statement first takes the one counter row, so writers commit one at a time and the
// log's sequence is commit order. A writer locks its table before the counter and the log, so
// this takes the tables first, in the writers' order: taking the counter first would deadlock
// with the writes of other servers on the database.
QString ownObjects() {
    QString sql = QStringLiteral(R"(
BEGIN;
LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE;
CREATE SCHEMA IF NOT EXISTS plotboard;
REVOKE ALL ON SCHEMA plotboard FROM PUBLIC;
CREATE TABLE IF NOT EXISTS plotboard.changes (
    sequence     bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    table_name   text NOT NULL,
    type         text NOT NULL,
    key          text,
    old_key      text,
    "row"        text,
    committed_at text NOT NULL,
    logged_at    timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE IF NOT EXISTS plotboard.media (
    name       text PRIMARY KEY,
    bytes      bytea NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE IF NOT EXISTS plotboard.data_version (
    single  boolean PRIMARY KEY DEFAULT true CHECK (single),
    version bigint NOT NULL DEFAULT 0
);
-- The highest sequence pruned from the log: a server that has not read that far missed changes.
ALTER TABLE plotboard.data_version ADD COLUMN IF NOT EXISTS forgotten bigint NOT NULL DEFAULT 0;
INSERT INTO plotboard.data_version (single) VALUES (true) ON CONFLICT DO NOTHING;
-- What the objects were made from, so a server that finds them as it would make them changes
-- nothing (and locks nothing) at its start.
CREATE TABLE IF NOT EXISTS plotboard.schema_version (
    single      boolean PRIMARY KEY DEFAULT true CHECK (single),
    fingerprint text NOT NULL
);
CREATE OR REPLACE FUNCTION plotboard.count_write() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $body$
BEGIN
    UPDATE plotboard.data_version SET version = version + 1;
    RETURN NULL;
END
$body$;
REVOKE ALL ON FUNCTION plotboard.count_write() FROM PUBLIC;
)")
                      .arg(loggedTables());
    const QString committedAt =
        QStringLiteral(R"(to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'))");
    for (const TableSchema& table : Schema::tables()) {
        const QString function =
            QStringLiteral("plotboard.") + quoted(QStringLiteral("log_") + table.name);
        const QString key = quoted(table.primaryKey);
        QStringList values;
        for (const ColumnSchema& column : table.columns)
            values << loggedValue(column);
        sql += QStringLiteral(R"(
CREATE OR REPLACE FUNCTION %1() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $body$
DECLARE
    logged bigint;
BEGIN
    IF TG_OP = 'DELETE' THEN
        INSERT INTO plotboard.changes (table_name, type, key, old_key, "row", committed_at)
        VALUES (%2, TG_OP, NULL, OLD.%3::text, NULL, %4)
        RETURNING sequence INTO logged;
    ELSE
        INSERT INTO plotboard.changes (table_name, type, key, old_key, "row", committed_at)
        VALUES (%2, TG_OP, NEW.%3::text, CASE WHEN TG_OP = 'UPDATE' THEN OLD.%3::text END,
                json_build_array(%5)::text, %4)
        RETURNING sequence INTO logged;
    END IF;
    -- Delivered to every listening server when (and only if) the write commits.
    PERFORM pg_notify('plotboard_changes', logged::text);
    RETURN NULL;
END
$body$;
REVOKE ALL ON FUNCTION %1() FROM PUBLIC;
CREATE OR REPLACE TRIGGER plotboard_logged AFTER INSERT OR UPDATE OR DELETE ON public.%6
    FOR EACH ROW EXECUTE FUNCTION %1();
CREATE OR REPLACE TRIGGER plotboard_counted BEFORE INSERT OR UPDATE OR DELETE ON public.%6
    FOR EACH STATEMENT EXECUTE FUNCTION plotboard.count_write();
)")
                   .arg(function, literal(table.name), key, committedAt,
                        values.join(QStringLiteral(", ")), quoted(table.name));
    }
    sql += QStringLiteral(R"(
REVOKE ALL ON ALL TABLES IN SCHEMA plotboard FROM PUBLIC, anon, authenticated;
COMMIT;
)");
    return sql;
}

// Runs a script of statements; throws with PostgreSQL's message (never the address, which may
// hold a password).
void runScript(PGconn* connection, const QByteArray& sql, const char* what) {
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection, sql.constData()),
                                                         &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string("cannot apply ") + what + ": " +
                                 PQerrorMessage(connection));
}

// Whether the objects on the database were made from the SQL with this fingerprint (false while
// there are none).
bool appliedSchemaIs(PGconn* connection, const QByteArray& fingerprint) {
    std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexec(connection, "SELECT fingerprint FROM plotboard.schema_version"), &PQclear);
    return PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1 &&
           fingerprint == PQgetvalue(result.get(), 0, 0);
}

// PostgREST's status for an error's SQLSTATE.
int statusFor(const QString& code) {
    if (code == u"23503" || code == u"23505")
        return 409;
    if (code == u"42501")
        return 403;
    if (code.startsWith(u"22") || code.startsWith(u"23"))
        return 400;
    return 500;
}

// The JSON of a jsonb value in the compact form the SQLite store keeps.
QByteArray compactJson(const QString& text) {
    const QJsonArray wrapped = QJsonDocument::fromJson('[' + text.toUtf8() + ']').array();
    const QByteArray compact =
        QJsonDocument(QJsonArray{wrapped.at(0)}).toJson(QJsonDocument::Compact);
    return compact.mid(1, compact.size() - 2);
}

// The store's statements mark values with question marks; libpq numbers them. A mark inside a
// quoted name or literal is left alone.
QByteArray numbered(const QString& sql) {
    QString text;
    text.reserve(sql.size() + 16);
    QChar quote;
    int at = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'?') {
            text += u'$' + QString::number(++at);
            continue;
        }
        text += c;
    }
    return text.toUtf8();
}

// A value's text as PostgreSQL reads it; bytes go as binary.
struct Parameters {
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    explicit Parameters(const QList<QVariant>& given) {
        texts.reserve(size_t(given.size()));
        for (const QVariant& value : given) {
            if (value.isNull()) {
                values.push_back(nullptr);
                lengths.push_back(0);
                formats.push_back(0);
                continue;
            }
            int format = 0;
            switch (value.typeId()) {
            case QMetaType::Bool:
                texts.push_back(value.toBool() ? "true" : "false");
                break;
            case QMetaType::Double:
            case QMetaType::Float: {
                const double number = value.toDouble();
                if (std::isnan(number))
                    texts.push_back("NaN");
                else if (std::isinf(number))
                    texts.push_back(number < 0 ? "-Infinity" : "Infinity");
                else // the shortest text that reads back as the same double
                    texts.push_back(
                        QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
                break;
            }
            case QMetaType::QDateTime:
                texts.push_back(ColumnValue::timestampText(value.toDateTime()).toLatin1());
                break;
            case QMetaType::QByteArray:
                texts.push_back(value.toByteArray());
                format = 1;
                break;
            default:
                texts.push_back(value.toString().toUtf8());
            }
            values.push_back(texts.back().constData());
            lengths.push_back(int(texts.back().size()));
            formats.push_back(format);
        }
    }
};

// The Qt type of a result column, by its PostgreSQL type (pg_type's fixed oids).
QMetaType::Type metaTypeOf(Oid type) {
    switch (type) {
    case 16:
        return QMetaType::Bool;
    case 20:
        return QMetaType::LongLong;
    case 21:
    case 23:
        return QMetaType::Int;
    case 26:
        return QMetaType::UInt;
    case 700:
    case 701:
    case 1700:
        return QMetaType::Double;
    case 17:
        return QMetaType::QByteArray;
    case 1114:
    case 1184:
        return QMetaType::QDateTime;
    default:
        return QMetaType::QString;
    }
}

QVariant valueOf(const PGresult* rows, int row, int column) {
    const QMetaType::Type type = metaTypeOf(PQftype(rows, column));
    if (PQgetisnull(rows, row, column))
        return QVariant(QMetaType(type));
    const char* text = PQgetvalue(rows, row, column);
    const int length = PQgetlength(rows, row, column);
    switch (type) {
    case QMetaType::Bool:
        return text[0] == 't';
    case QMetaType::LongLong:
        return QByteArray(text, length).toLongLong();
    case QMetaType::Int:
        return QByteArray(text, length).toInt();
    case QMetaType::UInt:
        return QByteArray(text, length).toUInt();
    case QMetaType::Double: {
        double number = 0;
        std::from_chars(text, text + length, number);
        return number;
    }
    case QMetaType::QByteArray: {
        size_t size = 0;
        std::unique_ptr<unsigned char, decltype(&PQfreemem)> bytes(
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size), &PQfreemem);
        return bytes ? QByteArray(reinterpret_cast<const char*>(bytes.get()), qsizetype(size))
                     : QByteArray();
    }
    case QMetaType::QDateTime: {
        // The session is in UTC: "2024-05-01 12:00:00.123456+00".
        QString iso = QString::fromLatin1(text, length);
        if (iso.size() > 10 && iso[10] == u' ')
            iso[10] = u'T';
        if (iso.size() > 3 && (iso[iso.size() - 3] == u'+' || iso[iso.size() - 3] == u'-'))
            iso += QStringLiteral(":00");
        return QDateTime::fromString(iso, Qt::ISODateWithMs);
    }
    default:
        return QString::fromUtf8(text, length);
    }
}

// Answered as PostgREST answers while its database is away: the request may be made again.
[[noreturn]] void throwConnectionLost(PGconn* connection, const char* code) {
    // libpq's message names the host, never the password.
    throw PostgrestError(503, QString::fromLatin1(code),
                         QStringLiteral("Database connection lost. Retrying the connection."),
                         QString::fromUtf8(PQerrorMessage(connection)).trimmed());
}

[[noreturn]] void throwError(PGconn* connection, const PGresult* result) {
    if (PQstatus(connection) != CONNECTION_OK)
        throwConnectionLost(connection, "PGRST001");
    const QString code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    const auto field = [&](int name) -> QJsonValue {
        const char* text = PQresultErrorField(result, name);
        return text ? QJsonValue(QString::fromUtf8(text)) : QJsonValue(QJsonValue::Null);
    };
    const QString message = field(PG_DIAG_MESSAGE_PRIMARY).toString();
    if (code.isEmpty() || message.isEmpty())
        throw PostgrestError(500, QStringLiteral("XX000"),
                             QString::fromUtf8(PQerrorMessage(connection)).trimmed());
    throw PostgrestError(statusFor(code), code, message, field(PG_DIAG_MESSAGE_DETAIL),
                         field(PG_DIAG_MESSAGE_HINT));
}

} // namespace

void BoardStore::openPostgres(const QString& address, Role role) {
    m_postgres = true;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        throw std::runtime_error("the PostgreSQL address is not a valid postgresql:// URL");
    m_connection = PQconnectdb(address.toUtf8().constData());
    if (PQstatus(m_connection) != CONNECTION_OK) {
        // libpq's message names the host and the database, never the password.
        const std::string message = PQerrorMessage(m_connection);
        closePostgres();
        throw std::runtime_error("cannot open the PostgreSQL database: " + message);
    }
    // Notices (such as a publication on a database without logical decoding) are no news to the
    // crew.
    PQsetNoticeProcessor(
        m_connection, [](void*, const char*) {}, nullptr);
    setUpPostgresSession();
    if (role == Role::writer)
        createPostgresObjects();
    choosePostgresRole(role);
}

void BoardStore::setUpPostgresSession() {
    runScript(m_connection, "SET TIME ZONE 'UTC'", "the session's time zone");
    if (!m_postgresRole.isEmpty())
        runScript(m_connection, "SET ROLE " + m_postgresRole, "the session's role");
}

bool BoardStore::tablesMadeByAnotherRole() {
    return run(QStringLiteral("SELECT EXISTS (SELECT FROM pg_catalog.pg_class c WHERE c.oid = "
                              "to_regclass('public.sms') AND NOT pg_has_role(c.relowner, "
                              "'USAGE'))"))
        .value(0)
        .value(0)
        .toBool();
}

void BoardStore::choosePostgresRole(Role role) {
    // Owners and roles that bypass row level security write as themselves. A hosted project's
    // login does neither on tables its administrator made, and its inserts would meet the
    // policies written for the app's anon key: it writes as the project's service role, as the
    // project's own ingestion would.
    const QList<QVariantList> answer = run(QStringLiteral(R"(
        SELECT NOT r.rolbypassrls
               AND EXISTS (SELECT FROM pg_catalog.pg_class c
                           WHERE c.oid = to_regclass('public.sms')
                             AND NOT pg_has_role(c.relowner, 'USAGE')),
               EXISTS (SELECT FROM pg_catalog.pg_roles s
                       WHERE s.rolname = 'service_role' AND pg_has_role(s.oid, 'MEMBER'))
        FROM pg_catalog.pg_roles r WHERE r.rolname = current_user)"));
    if (answer.isEmpty() || !answer.first().value(0).toBool())
        return;
    if (!answer.first().value(1).toBool())
        throw std::runtime_error(
            "the database's login neither owns the board's tables nor is a member of "
            "service_role, so it cannot write them");
    if (role == Role::writer)
        // The service role reaches the server's own objects, and nobody else.
        runScript(m_connection,
                  "GRANT USAGE ON SCHEMA plotboard TO service_role; "
                  "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA plotboard "
                  "TO service_role",
                  "the service role's rights");
    m_postgresRole = "service_role";
    runScript(m_connection, "SET ROLE " + m_postgresRole, "the session's role");
}

void BoardStore::reconnectPostgres() {
    // A connection the database closed while it sat idle (a restart) looks open until libpq
    // reads its end: the database's last message, then the end of the stream. Reading what is
    // waiting finds it before anything is sent on it, so the next write goes to a new session
    // instead of being refused. Neither read blocks.
    for (int read = 0; read < 2 && PQstatus(m_connection) == CONNECTION_OK; ++read)
        PQconsumeInput(m_connection);
    if (PQstatus(m_connection) == CONNECTION_OK)
        return;
    // A new session: whatever the old one held (its transaction, its settings) is gone with it.
    PQreset(m_connection);
    if (PQstatus(m_connection) != CONNECTION_OK)
        throwConnectionLost(m_connection, "PGRST000");
    try {
        setUpPostgresSession();
    } catch (const std::runtime_error&) {
        throwConnectionLost(m_connection, "PGRST000");
    }
}

void BoardStore::closePostgres() {
    if (m_connection)
        PQfinish(m_connection);
    m_connection = nullptr;
}

void BoardStore::createPostgresObjects() {
    QFile schema(QStringLiteral(":/plotboard/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("the built-in schema.sql is missing");
    const QByteArray schemaSql = schema.readAll();
    const QByteArray ownSql = ownObjects().toUtf8();
    const QByteArray fingerprint =
        QCryptographicHash::hash(schemaSql + ownSql, QCryptographicHash::Sha256).toHex();
    // Servers starting together on one database apply it one after the other.
    runScript(m_connection, "SELECT pg_advisory_lock(hashtext('plotboard schema'))",
              "the schema lock");
    // Applying it again would change nothing, yet its statements lock the tables, and would wait
    // for (or deadlock with) the writes of the servers already running: a server started again
    // must not hold them up.
    if (!appliedSchemaIs(m_connection, fingerprint)) {
        // A hosted project's administrator applied it, and only they may alter what it made.
        if (!tablesMadeByAnotherRole())
            runScript(m_connection, schemaSql, "schema.sql");
        runScript(m_connection, ownSql, "the change log");
        runScript(m_connection,
                  "INSERT INTO plotboard.schema_version (fingerprint) VALUES ('" + fingerprint +
                      "') ON CONFLICT (single) DO UPDATE SET fingerprint = EXCLUDED.fingerprint",
                  "the schema's fingerprint");
    }
    runScript(m_connection, "SELECT pg_advisory_unlock(hashtext('plotboard schema'))",
              "the schema lock");
}

void BoardStore::refuseNulCharacters(const QList<QVariant>& values) {
    for (const QVariant& value : values) {
        if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(0)))
            throw PostgrestError(400, QStringLiteral("22P05"),
                                 QStringLiteral("unsupported Unicode escape sequence"),
                                 QStringLiteral("\\u0000 cannot be converted to text."));
    }
}

BoardStore::PostgresRows BoardStore::executePostgres(const QString& sql,
                                                     const QList<QVariant>& values) {
    refuseNulCharacters(values);
    const Parameters parameters(values);
    // Inside a transaction a lost connection took the transaction with it: that fails as a whole.
    const bool alone = m_transactionDepth == 0;
    if (alone)
        reconnectPostgres();
    const QByteArray statement = numbered(sql);
    const auto execute = [&] {
        return PostgresRows(PQexecParams(m_connection, statement.constData(),
                                         int(parameters.values.size()), nullptr,
                                         parameters.values.data(), parameters.lengths.data(),
                                         parameters.formats.data(), 0),
                            &PQclear);
    };
    PostgresRows rows = execute();
    const auto failed = [&] {
        const ExecStatusType status = PQresultStatus(rows.get());
        return status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK;
    };
    // A read met a connection the database had already cut (a restart): it is asked once more on
    // a new one. A write is never sent twice, as the first may have been kept.
    if (failed() && alone && PQstatus(m_connection) != CONNECTION_OK &&
        statement.startsWith("SELECT ")) {
        reconnectPostgres();
        rows = execute();
    }
    if (failed())
        throwError(m_connection, rows.get());
    return rows;
}

void BoardStore::commandPostgres(const char* command) {
    const PostgresRows result(PQexec(m_connection, command), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throwError(m_connection, result.get());
    // A transaction that failed is rolled back by COMMIT, which then says so only in its tag.
    if (qstrcmp(command, "COMMIT") == 0 && qstrcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0)
        throw PostgrestError(500, QStringLiteral("XX000"),
                             QStringLiteral("the transaction was rolled back"));
}

QList<QVariantList> BoardStore::valuesFromPostgres(pg_result* rows) {
    QList<QVariantList> result;
    const int count = PQntuples(rows);
    const int columns = PQnfields(rows);
    result.reserve(count);
    for (int row = 0; row < count; ++row) {
        QVariantList values;
        values.reserve(columns);
        for (int column = 0; column < columns; ++column)
            values << valueOf(rows, row, column);
        result << values;
    }
    return result;
}

BoardStore::Result BoardStore::writtenPostgres(PostgresRows rows, bool returning,
                                               const QList<const ColumnSchema*>& columns) {
    Result result;
    if (returning)
        result = jsonFromPostgres(rows.get(), columns);
    else
        result.rowCount = QByteArray(PQcmdTuples(rows.get())).toLongLong();
    committed();
    return result;
}

BoardStore::Result BoardStore::jsonFromPostgres(pg_result* rows,
                                                const QList<const ColumnSchema*>& columns) {
    QList<QByteArray> keys;
    QList<int> read; // where each column is in the result
    const QList<const ColumnSchema*> distinct = distinctColumns(columns);
    for (const ColumnSchema* column : columns) {
        QByteArray key;
        ColumnValue::appendJsonString(key, column->name);
        keys << key + ':';
        read << int(distinct.indexOf(column));
    }
    Result result;
    result.json = "[";
    result.rowCount = PQntuples(rows);
    for (int row = 0; row < result.rowCount; ++row) {
        if (row)
            result.json += ',';
        result.json += '{';
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                result.json += ',';
            result.json += keys[i];
            const int at = read[i];
            if (PQgetisnull(rows, row, at)) {
                result.json += "null";
                continue;
            }
            const QByteArrayView text(PQgetvalue(rows, row, at), PQgetlength(rows, row, at));
            switch (columns[i]->type) {
            case ColumnType::bigint:
            case ColumnType::textArray: // as JSON already
                result.json += text;
                break;
            case ColumnType::float8: {
                // PostgreSQL's text of a float is exact; from_chars also reads its Infinity and
                // NaN.
                double number = 0;
                std::from_chars(text.begin(), text.end(), number);
                ColumnValue::appendJson(result.json, ColumnType::float8, number);
                break;
            }
            case ColumnType::text:
            case ColumnType::uuid:
                ColumnValue::appendJsonUtf8(result.json, text);
                break;
            case ColumnType::jsonb:
                result.json += compactJson(QString::fromUtf8(text));
                break;
            case ColumnType::timestamptz:
                ColumnValue::appendJson(result.json, ColumnType::timestamptz,
                                        QString::fromLatin1(text));
                break;
            }
        }
        result.json += '}';
    }
    result.json += ']';
    return result;
}

void BoardStore::inPostgresTransaction(const std::function<void()>& writes) {
    reconnectPostgres();
    commandPostgres("BEGIN");
    ++m_transactionDepth;
    try {
        // One writer at a time, as SQLite has it: what the writes read stays true until the
        // commit, whichever server writes.
        run(QStringLiteral(R"(SELECT 1 FROM "plotboard"."data_version" FOR UPDATE)"));
        writes();
    } catch (...) {
        --m_transactionDepth;
        PQclear(PQexec(m_connection, "ROLLBACK"));
        throw;
    }
    --m_transactionDepth;
    try {
        commandPostgres("COMMIT");
    } catch (...) {
        // A COMMIT that failed with the connection left the transaction open.
        if (PQtransactionStatus(m_connection) != PQTRANS_IDLE)
            PQclear(PQexec(m_connection, "ROLLBACK"));
        throw;
    }
    committed();
}

QVariant BoardStore::storedValue(const QVariant& value) const {
    if (m_postgres && value.typeId() == QMetaType::QDateTime && !value.isNull())
        return ColumnValue::timestampText(value.toDateTime());
    return value;
}

void BoardStore::followGivenKeys(const TableSchema& table, const QList<Row>& rows) {
    const ColumnSchema* key = table.column(table.primaryKey);
    if (key->defaultValue != u"identity")
        return;
    const bool given = std::any_of(rows.cbegin(), rows.cend(), [&](const Row& row) {
        return std::any_of(row.cbegin(), row.cend(), [&](const Assignment& a) {
            return a.first == key && !a.second.isNull();
        });
    });
    if (!given)
        return;
    run(QStringLiteral("SELECT setval(sequence, highest) FROM (SELECT "
                       "pg_get_serial_sequence(?, ?)::regclass AS sequence, (SELECT max(%1) "
                       "FROM %2) AS highest) AS keys WHERE highest > "
                       "coalesce(pg_sequence_last_value(sequence), 0)")
            .arg(quoted(key->name), quoted(table.name)),
        {QStringLiteral("public.") + quoted(table.name), key->name});
}
