// BoardStore over PostgreSQL: the tables are schema.sql's; the server adds its change log, a
// write counter and the stored images in a schema of its own.
#include "boardstore.h"
#include "columnvalue.h"
#include "postgresterror.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>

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

// The server's own objects. Trigger functions run as their owner, so writes made by the app
// through a hosted project's own REST service are logged too; nobody else may reach the schema.
// Every write statement first takes the one counter row, so writers commit one at a time and the
// log's sequence is commit order.
QString ownObjects() {
    QString sql = QStringLiteral(R"(
BEGIN;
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
INSERT INTO plotboard.data_version (single) VALUES (true) ON CONFLICT DO NOTHING;
CREATE OR REPLACE FUNCTION plotboard.count_write() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $body$
BEGIN
    UPDATE plotboard.data_version SET version = version + 1;
    RETURN NULL;
END
$body$;
REVOKE ALL ON FUNCTION plotboard.count_write() FROM PUBLIC;
)");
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

} // namespace

void BoardStore::openPostgres(const QString& address, Role role) {
    m_postgres = true;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        throw std::runtime_error("the PostgreSQL address is not a valid postgresql:// URL");
    m_database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    if (!m_database.isValid())
        throw std::runtime_error("Qt's PostgreSQL driver is missing (Debian: libqt6sql6-psql)");
    m_database.setHostName(url.host(QUrl::FullyDecoded));
    if (url.port() > 0)
        m_database.setPort(url.port());
    m_database.setUserName(url.userName(QUrl::FullyDecoded));
    m_database.setPassword(url.password(QUrl::FullyDecoded));
    m_database.setDatabaseName(url.path(QUrl::FullyDecoded).mid(1));
    // Further settings (sslmode, host for a socket folder, …) go to libpq as they are; Qt
    // separates them with semicolons, so a value may not hold one.
    QStringList options;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (name.contains(u';') || value.contains(u';') || name.contains(u'='))
            throw std::runtime_error("the PostgreSQL address has a setting Qt cannot pass on");
        options << name + u'=' + value;
    }
    m_database.setConnectOptions(options.join(u';'));
    if (!m_database.open())
        throw std::runtime_error("cannot open the PostgreSQL database: " +
                                 m_database.lastError().databaseText().toStdString());
    QSqlQuery session(m_database);
    if (!session.exec(QStringLiteral("SET TIME ZONE 'UTC'")))
        throw std::runtime_error("cannot prepare the PostgreSQL session: " +
                                 session.lastError().databaseText().toStdString());
    if (role == Role::writer)
        createPostgresObjects(address);
    m_reads = PQconnectdb(address.toUtf8().constData());
    if (PQstatus(m_reads) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(m_reads);
        closePostgresReads();
        throw std::runtime_error("cannot open the PostgreSQL database: " + message);
    }
    PQsetNoticeProcessor(
        m_reads, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(m_reads, "SET TIME ZONE 'UTC'"));
}

void BoardStore::closePostgresReads() {
    if (m_reads)
        PQfinish(m_reads);
    m_reads = nullptr;
}

void BoardStore::createPostgresObjects(const QString& address) {
    QFile schema(QStringLiteral(":/plotboard/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("the built-in schema.sql is missing");
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection(
        PQconnectdb(address.toUtf8().constData()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot open the PostgreSQL database: ") +
                                 PQerrorMessage(connection.get()));
    // Notices (such as a publication on a database without logical decoding) are no news to the
    // crew.
    PQsetNoticeProcessor(
        connection.get(), [](void*, const char*) {}, nullptr);
    // Servers starting together on one database apply it one after the other.
    runScript(connection.get(), "SELECT pg_advisory_lock(hashtext('plotboard schema'))",
              "the schema lock");
    runScript(connection.get(), schema.readAll(), "schema.sql");
    runScript(connection.get(), ownObjects().toUtf8(), "the change log");
    runScript(connection.get(), "SELECT pg_advisory_unlock(hashtext('plotboard schema'))",
              "the schema lock");
}

void BoardStore::throwPostgresError(QSqlQuery& query) {
    const QSqlError error = query.lastError();
    query.finish();
    const QString code = error.nativeErrorCode();
    // Qt gives libpq's text: "ERROR:  message", "DETAIL:  …", "HINT:  …" lines, then "(code)".
    QString message;
    QJsonValue details = QJsonValue::Null;
    QJsonValue hint = QJsonValue::Null;
    for (const QString& line : error.databaseText().split(u'\n')) {
        const auto field = [&](QStringView prefix) {
            return line.mid(prefix.size()).trimmed();
        };
        if (line.startsWith(u"ERROR:  "))
            message = field(u"ERROR:  ");
        else if (line.startsWith(u"DETAIL:  "))
            details = field(u"DETAIL:  ");
        else if (line.startsWith(u"HINT:  "))
            hint = field(u"HINT:  ");
    }
    if (code.isEmpty() || message.isEmpty())
        throw PostgrestError(500, QStringLiteral("XX000"), error.text());
    throw PostgrestError(statusFor(code), code, message, details, hint);
}

void BoardStore::refuseNulCharacters(const QList<QVariant>& values) {
    for (const QVariant& value : values) {
        if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(0)))
            throw PostgrestError(400, QStringLiteral("22P05"),
                                 QStringLiteral("unsupported Unicode escape sequence"),
                                 QStringLiteral("\\u0000 cannot be converted to text."));
    }
}

BoardStore::Result BoardStore::collectPostgres(QSqlQuery& query,
                                               const QList<const ColumnSchema*>& columns) {
    QList<QByteArray> keys;
    QList<int> read; // where each column is in the statement's result
    const QList<const ColumnSchema*> distinct = distinctColumns(columns);
    for (const ColumnSchema* column : columns) {
        QByteArray key;
        ColumnValue::appendJsonString(key, column->name);
        keys << key + ':';
        read << int(distinct.indexOf(column));
    }
    Result result;
    result.json = "[";
    while (query.next()) {
        if (result.rowCount++)
            result.json += ',';
        result.json += '{';
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                result.json += ',';
            result.json += keys[i];
            const QVariant value = query.value(read[i]);
            if (value.isNull()) {
                result.json += "null";
                continue;
            }
            switch (columns[i]->type) {
            case ColumnType::float8: {
                // PostgreSQL's text of a float is exact; from_chars also reads its
                // Infinity and NaN.
                const QByteArray text = value.toString().toLatin1();
                double number = 0;
                std::from_chars(text.begin(), text.end(), number);
                ColumnValue::appendJson(result.json, ColumnType::float8, number);
                break;
            }
            case ColumnType::jsonb:
                result.json += compactJson(value.toString());
                break;
            case ColumnType::textArray:
                result.json += value.toString().toUtf8();
                break;
            default:
                ColumnValue::appendJson(result.json, columns[i]->type, value);
            }
        }
        result.json += '}';
    }
    result.json += ']';
    query.finish();
    return result;
}

BoardStore::Result BoardStore::selectPostgres(QString sql, const QList<QVariant>& values,
                                              const QList<const ColumnSchema*>& columns) {
    refuseNulCharacters(values);
    // The statement is the store's own: its only question marks are the values' places.
    for (int at = 1; sql.contains(u'?'); ++at)
        sql.replace(sql.indexOf(u'?'), 1, u'$' + QString::number(at));
    std::vector<QByteArray> texts;
    std::vector<const char*> parameters;
    texts.reserve(size_t(values.size()));
    for (const QVariant& value : values) {
        if (value.isNull()) {
            parameters.push_back(nullptr);
            continue;
        }
        if (value.typeId() == QMetaType::Double)
            texts.push_back(
                QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
        else
            texts.push_back(value.toString().toUtf8());
        parameters.push_back(texts.back().constData());
    }
    std::unique_ptr<PGresult, decltype(&PQclear)> rows(
        PQexecParams(m_reads, sql.toUtf8().constData(), int(parameters.size()), nullptr,
                     parameters.data(), nullptr, nullptr, 0),
        &PQclear);
    if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK) {
        const QString code = QString::fromLatin1(PQresultErrorField(rows.get(), PG_DIAG_SQLSTATE));
        const auto field = [&](int name) -> QJsonValue {
            const char* text = PQresultErrorField(rows.get(), name);
            return text ? QJsonValue(QString::fromUtf8(text)) : QJsonValue(QJsonValue::Null);
        };
        if (code.isEmpty())
            throw PostgrestError(500, QStringLiteral("XX000"),
                                 QString::fromUtf8(PQerrorMessage(m_reads)).trimmed());
        throw PostgrestError(statusFor(code), code, field(PG_DIAG_MESSAGE_PRIMARY).toString(),
                             field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
    }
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
    result.rowCount = PQntuples(rows.get());
    for (int row = 0; row < result.rowCount; ++row) {
        if (row)
            result.json += ',';
        result.json += '{';
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                result.json += ',';
            result.json += keys[i];
            const int at = read[i];
            if (PQgetisnull(rows.get(), row, at)) {
                result.json += "null";
                continue;
            }
            const QByteArrayView text(PQgetvalue(rows.get(), row, at),
                                      PQgetlength(rows.get(), row, at));
            switch (columns[i]->type) {
            case ColumnType::bigint:
            case ColumnType::textArray: // as JSON already
                result.json += text;
                break;
            case ColumnType::float8: {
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
