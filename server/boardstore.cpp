/*
 * Stores the board in an SQLite file or a PostgreSQL database, and turns parsed queries into SQL
 * and rows into JSON text. The constructor picks the backend from the address, and methods then
 * branch on m_postgres. With SQLite there are two connections: Qt's does the writes, run() and the
 * change log, while select() reads through a separate handle and so does not see a transaction
 * that is still open. Statements are cached by their SQL text and must be finished or reset after
 * use. Triggers log each change to the tables, and committed() tells the observer once the
 * outermost write is done.
 */
#include "boardstore.h"

#include "columnvalue.h"
#include "postgresterror.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// Names are put in as they are, so a schema name must not contain a double quote itself.
QString quoted(const QString& name) {
    // Names come from the schema only; quoting keeps names such as "plotboard-settings" whole.
    return u'"' + name + u'"';
}

// Keeps repeated columns, since SQLite rows are read by index and the list must match the
// requested columns one for one.
QString columnList(const QList<const ColumnSchema*>& columns) {
    QStringList names;
    for (const ColumnSchema* c : columns)
        names << quoted(c->name);
    return names.join(u',');
}

// STRICT tables accept just a few type names. Timestamps, uuids, JSON and text arrays are all kept
// as TEXT, the last two as JSON.
QString sqliteType(ColumnType type) {
    switch (type) {
    case ColumnType::bigint:
        return QStringLiteral("INTEGER");
    case ColumnType::float8:
        return QStringLiteral("REAL");
    default:
        return QStringLiteral("TEXT");
    }
}

// Rebuilds the name PostgreSQL gives such a constraint by default, so that clients see the same
// error from both backends. For a table t, its primary key gives "t_pkey" and the columns "a,b"
// give "t_a_b_key".
QString constraintName(const TableSchema& table, const QString& columns) {
    if (columns == table.primaryKey)
        return table.name + QStringLiteral("_pkey");
    QString joined = columns;
    joined.replace(u',', u'_');
    return table.name + u'_' + joined + QStringLiteral("_key");
}

} // namespace

// Compares schema pointers, not names, and keeps the first of each, in order.
QList<const ColumnSchema*> BoardStore::distinctColumns(const QList<const ColumnSchema*>& columns) {
    QList<const ColumnSchema*> distinct;
    for (const ColumnSchema* column : columns) {
        if (!distinct.contains(column))
            distinct << column;
    }
    return distinct;
}

// Anything without one of these two prefixes is taken as the path of an SQLite file.
bool BoardStore::isPostgresAddress(QStringView location) {
    return location.startsWith(u"postgresql://") || location.startsWith(u"postgres://");
}

// The placeholder for a value of this column. Text arrays travel as JSON text; PostgreSQL has to
// unpack that into a real array, while SQLite stores the text as it is.
QString BoardStore::mark(const ColumnSchema& column) const {
    if (m_postgres && column.type == ColumnType::textArray)
        return QStringLiteral("ARRAY(SELECT json_array_elements_text(?::json))");
    return QStringLiteral("?");
}

// Adds its values in the order in which their marks appear in the SQL. Callers must therefore have
// added the values of earlier marks, such as those of SET, and add later ones, such as LIMIT,
// afterwards. The filters "id in 3, 4" and "type eq x" give ' WHERE "id" IN (?,?) AND "type" = ?'
// with three values.
QString BoardStore::whereClause(const PostgrestQuery& query, QList<QVariant>& values) const {
    using Op = PostgrestQuery::Operator;
    QStringList conditions;
    for (const PostgrestQuery::Filter& filter : query.filters) {
        const QString column = quoted(filter.column->name);
        switch (filter.op) {
        case Op::isNull:
            conditions << column + QStringLiteral(" IS NULL");
            continue;
        case Op::isNotNull:
            conditions << column + QStringLiteral(" IS NOT NULL");
            continue;
        case Op::in: {
            // A condition that matches no row, since PostgreSQL does not accept empty brackets
            // after IN.
            if (filter.values.isEmpty()) {
                conditions << QStringLiteral("1 = 0");
                continue;
            }
            QStringList marks(filter.values.size(), mark(*filter.column));
            conditions << column + QStringLiteral(" IN (") + marks.join(u',') + u')';
            values << filter.values;
            continue;
        }
        // A break leaves the switch for the plain comparison below; the cases above use continue
        // to move on to the next filter.
        default:
            break;
        }
        static const QHash<Op, QString> symbols = {{Op::eq, "="}, {Op::neq, "<>"},
                                                   {Op::gt, ">"}, {Op::gte, ">="},
                                                   {Op::lt, "<"}, {Op::lte, "<="}};
        conditions << column + u' ' + symbols.value(filter.op) + u' ' + mark(*filter.column);
        // A comparison uses the first of its values, so the query must bring at least one.
        values << filter.values.first();
    }
    // No filters means no WHERE at all: an update or delete then covers the whole table.
    if (conditions.isEmpty())
        return {};
    return QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

// A failure in here throws, and the destructor does not run for an object that was not fully
// built, so the direct handle is closed on the spot if it cannot be opened.
BoardStore::BoardStore(const QString& path, Role role) {
    // Qt keeps its connections under global names, and adding one under a used name replaces the
    // older one. The counter gives each store its own name, and is atomic so that stores can be
    // made on several threads.
    static std::atomic<int> counter{0};
    m_connectionName = QStringLiteral("plotboard-store-%1").arg(counter++);
    if (isPostgresAddress(path)) {
        openPostgres(path, role);
        return;
    }
    // The board is for its owner alone; SQLite gives its journal files the database's mode.
    if (role == Role::writer && !QFile::exists(path)) {
        // The file is made first, so that it never exists with wider permissions. NewOnly fails if
        // someone else made it after the check above; that is no error as long as the file is
        // there now.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
            !QFile::exists(path))
            throw std::runtime_error("cannot create the database " + path.toStdString() + ": " +
                                     file.errorString().toStdString());
    }
    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_database.setDatabaseName(path);
    // Waits up to five seconds for another connection's lock before a statement fails as busy.
    m_database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_database.open())
        throw std::runtime_error("cannot open the database " + path.toStdString() + ": " +
                                 m_database.lastError().text().toStdString());
    QSqlQuery pragmas(m_database);
    // WAL lets the reading connection work while this one writes, and FULL syncs the log at each
    // commit. The journal mode is stored in the file, but the other two hold for this connection
    // alone and must be set at each opening.
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
        if (!pragmas.exec(QString::fromLatin1(pragma)))
            throw std::runtime_error("cannot prepare the database: " +
                                     pragmas.lastError().text().toStdString());
    }
    // Just the writer shapes the database. This must come before the direct handle is opened, and
    // createTables() before createChangeLog(), whose triggers need the tables.
    if (role == Role::writer) {
        createTables();
        createChangeLog();
    }
    // Reads go through a connection of SQLite's own (the one Qt holds may belong to another
    // copy of the library).
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite hands back a handle even when opening fails, and it has to be closed after its
        // message is read. It is null just when there was no memory for it.
        const std::string message = m_handle ? sqlite3_errmsg(m_handle) : "out of memory";
        sqlite3_close(m_handle);
        throw std::runtime_error("cannot open the database " + path.toStdString() + ": " + message);
    }
    // The same wait as on Qt's connection. NOMUTEX leaves out SQLite's locking within the handle,
    // so it must not be used by two threads at once.
    sqlite3_busy_timeout(m_handle, 5000);
}

qint64 BoardStore::dataVersion() {
    if (m_postgres) {
        const QList<QVariantList> version =
            run(QStringLiteral(R"(SELECT "version" FROM "plotboard"."data_version")"));
        return version.isEmpty() ? -1 : version.first().value(0).toLongLong();
    }
    sqlite3_stmt* statement = preparedDirect(QStringLiteral("PRAGMA data_version"));
    const int step = sqlite3_step(statement);
    const qint64 version = step == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    // A statement that is not reset keeps its read open, which would hold on to an old state of
    // the database.
    sqlite3_reset(statement);
    return version;
}

BoardStore::~BoardStore() {
    // Every statement must be gone before the connection can close.
    for (sqlite3_stmt* statement : std::as_const(m_directStatements))
        sqlite3_finalize(statement);
    m_directStatements.clear();
    sqlite3_close(m_handle);
    closePostgres();
    // The cached queries refer to the connection and must go before it. Qt also asks that no copy
    // of the QSqlDatabase is left when removeDatabase() runs, hence the empty one assigned below.
    // On PostgreSQL m_database was never set up, so that part is skipped.
    m_statements.clear();
    if (m_database.isValid()) {
        m_database.close();
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// Runs at every start of a writer and can be repeated. A table that exists is left as it is, so a
// changed column in the schema does not reach it from here, while checks are made anew each time.
void BoardStore::createTables() {
    QSqlQuery query(m_database);
    for (const TableSchema& table : Schema::tables()) {
        QStringList definitions;
        for (const ColumnSchema& column : table.columns) {
            QString definition = quoted(column.name) + u' ' + sqliteType(column.type);
            if (column.name == table.primaryKey) {
                definition += QStringLiteral(" PRIMARY KEY");
                // AUTOINCREMENT must directly follow PRIMARY KEY, so NOT NULL is added after it.
                // It also keeps the id of a deleted row from being given out again.
                if (column.defaultValue == u"identity")
                    definition += QStringLiteral(" AUTOINCREMENT");
            }
            if (column.notNull)
                definition += QStringLiteral(" NOT NULL");
            definitions << definition;
        }
        for (const QStringList& key : table.uniqueKeys) {
            QStringList names;
            for (const QString& name : key)
                names << quoted(name);
            definitions << QStringLiteral("UNIQUE (") + names.join(u',') + u')';
        }
        const QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2) STRICT")
                                .arg(quoted(table.name), definitions.join(QStringLiteral(", ")));
        if (!query.exec(sql))
            throw std::runtime_error("cannot create " + table.name.toStdString() + ": " +
                                     query.lastError().text().toStdString());
    }
    // Checks are triggers, not table constraints: SQLite adds no constraint to a table that
    // exists, and a rule made anew on every start keeps an older database under today's rules.
    for (const TableSchema& table : Schema::tables()) {
        // Each check becomes two triggers, as a trigger covers one kind of event: a check c gives
        // c_insert and c_update.
        for (const CheckSchema& check : table.checks) {
            for (const QString& event : {QStringLiteral("INSERT"), QStringLiteral("UPDATE")}) {
                const QString trigger = quoted(check.name + u'_' + event.toLower());
                // A condition that comes out as NULL does not fire the trigger, just as a CHECK
                // lets NULL pass. Inside a trigger the condition has to name columns through NEW.
                // The message copies SQLite's own wording, by which execute() recognises a failed
                // check and finds its name.
                const QString create =
                    QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 WHEN NOT (%4) BEGIN "
                                   "SELECT RAISE(ABORT, 'CHECK constraint failed: %5'); END")
                        .arg(trigger, event, quoted(table.name), check.condition, check.name);
                if (!query.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + trigger) ||
                    !query.exec(create))
                    throw std::runtime_error("cannot create the check " + check.name.toStdString() +
                                             ": " + query.lastError().text().toStdString());
            }
        }
    }
    for (
        const char* index :
        {R"(CREATE INDEX IF NOT EXISTS "sms_board" ON "sms" ("archived_at", "location"))",
         R"(CREATE INDEX IF NOT EXISTS "articles_scraped" ON "plotboard-articles" ("scraped_at"))"}) {
        if (!query.exec(QString::fromLatin1(index)))
            throw std::runtime_error("cannot create an index: " +
                                     query.lastError().text().toStdString());
    }
}

// Returns a reference into the cache, good until the next call, which may empty the cache or move
// its entries. Finish with one statement before asking for another.
QSqlQuery& BoardStore::prepared(const QString& sql) {
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it.value();
    if (m_statements.size() > 256)
        m_statements.clear(); // filters with in() lists make many shapes; keep the cache small
    QSqlQuery query(m_database);
    // Set before preparing: rows are read once from first to last, so Qt need not keep those
    // already passed.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw PostgrestError(500, QStringLiteral("XX000"), query.lastError().text());
    return m_statements.insert(sql, query).value();
}

// Binds by position, runs the statement and turns a failure into the error PostgreSQL would give.
// The table is used for wording errors alone. The assignments, null where there are none, supply
// the values shown for a duplicate key.
void BoardStore::execute(QSqlQuery& query, const QList<QVariant>& values, const TableSchema& table,
                         const Row* assignments) {
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i]);
    if (query.exec())
        return;
    const QString message = query.lastError().databaseText();
    // Releases the failed statement, which stays in the cache for the next use. Its message was
    // read just before.
    query.finish();
    // SQLite names the failing constraint as "UNIQUE constraint failed: table.col, table.col".
    const qsizetype colon = message.indexOf(u':');
    QStringList columns;
    if (colon > 0) {
        // Takes the part after the last dot of each name: " t.a, t.b" gives a and b. A failed
        // check has no dot, so its name comes through whole and columns.value(0) is the name of
        // the check.
        for (const QString& qualified : message.mid(colon + 1).split(u','))
            columns << qualified.trimmed().section(u'.', -1);
    }
    if (message.startsWith(u"UNIQUE constraint failed")) {
        QStringList shown;
        for (const QString& column : columns) {
            QString value;
            // Finds the given value for each failing column; one that was not assigned is shown as
            // empty. Columns a and b with 1 and x read "Key (a, b)=(1, x) already exists."
            if (assignments) {
                for (const Assignment& a : *assignments) {
                    if (a.first->name == column)
                        value = a.second.toString();
                }
            }
            shown << value;
        }
        throw PostgrestError(
            409, QStringLiteral("23505"),
            QStringLiteral("duplicate key value violates unique constraint \"%1\"")
                .arg(constraintName(table, columns.join(u','))),
            QStringLiteral("Key (%1)=(%2) already exists.")
                .arg(columns.join(QStringLiteral(", ")), shown.join(QStringLiteral(", "))));
    }
    if (message.startsWith(u"CHECK constraint failed"))
        throw PostgrestError(
            400, QStringLiteral("23514"),
            QStringLiteral("new row for relation \"%1\" violates check constraint \"%2\"")
                .arg(table.name, columns.value(0)));
    if (message.startsWith(u"NOT NULL constraint failed"))
        throw PostgrestError(
            400, QStringLiteral("23502"),
            QStringLiteral("null value in column \"%1\" of relation \"%2\" violates not-null "
                           "constraint")
                .arg(columns.value(0), table.name));
    // Anything not recognised above, such as a lock that outlasted the wait, goes out as an
    // internal error with SQLite's own text.
    throw PostgrestError(500, QStringLiteral("XX000"), message);
}

// The columns as a SELECT or RETURNING list. PostgreSQL is asked for text in the form the SQLite
// file holds: UTC timestamps with six decimals and arrays as JSON. SQLite's columns need no
// conversion.
QString BoardStore::selectList(const QList<const ColumnSchema*>& columns) const {
    if (!m_postgres)
        return columnList(columns);
    QStringList expressions;
    for (const ColumnSchema* column : distinctColumns(columns)) {
        const QString name = quoted(column->name);
        switch (column->type) {
        case ColumnType::float8:
        case ColumnType::jsonb:
            expressions << name + QStringLiteral("::text");
            break;
        case ColumnType::timestamptz:
            expressions << QStringLiteral("to_char(%1 AT TIME ZONE 'UTC', "
                                          "'YYYY-MM-DD\"T\"HH24:MI:SS.US\"+00:00\"')")
                               .arg(name);
            break;
        case ColumnType::textArray:
            expressions << QStringLiteral("to_json(%1)::text").arg(name);
            break;
        default:
            expressions << name;
        }
    }
    return expressions.join(u',');
}

// Turns the remaining rows into a JSON array. Values are read by index, so the statement's column
// list must match the given columns in number and order. No rows give "[]".
BoardStore::Result BoardStore::collect(QSqlQuery& query,
                                       const QList<const ColumnSchema*>& columns) {
    Result result;
    result.json = "[";
    // The quoted keys are the same for each row, so they are escaped once, before the loop.
    QList<QByteArray> keys;
    for (const ColumnSchema* column : columns) {
        QByteArray key;
        ColumnValue::appendJsonString(key, column->name);
        keys << key + ':';
    }
    while (query.next()) {
        // The count is still 0 at the first row, which therefore gets no comma in front.
        if (result.rowCount++)
            result.json += ',';
        result.json += '{';
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                result.json += ',';
            result.json += keys[i];
            ColumnValue::appendJson(result.json, columns[i]->type, query.value(int(i)));
        }
        result.json += '}';
    }
    result.json += ']';
    // Resets the statement, without which it would stay open and go on holding its locks.
    query.finish();
    return result;
}

// Builds the SQL from left to right and collects the values in that same order: filters first,
// then limit and offset.
BoardStore::Result BoardStore::select(const PostgrestQuery& query) {
    QList<QVariant> values;
    QString sql = QStringLiteral("SELECT %1 FROM %2")
                      .arg(selectList(query.select), quoted(query.table->name));
    sql += whereClause(query, values);
    if (!query.order.isEmpty()) {
        QStringList terms;
        // The place of nulls is written out for each term because the backends differ by default:
        // in ascending order SQLite puts them first and PostgreSQL last.
        for (const PostgrestQuery::OrderTerm& term : query.order)
            terms << quoted(term.column->name) + QLatin1String(term.descending ? " DESC" : " ASC") +
                         QLatin1String(term.nullsFirst ? " NULLS FIRST" : " NULLS LAST");
        sql += QStringLiteral(" ORDER BY ") + terms.join(u',');
    }
    // An offset alone still needs a LIMIT, since SQLite does not take OFFSET without one.
    if (query.limit || query.offset) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        // No limit is -1 to SQLite and NULL to PostgreSQL.
        values << (query.limit  ? QVariant(*query.limit)
                   : m_postgres ? QVariant()
                                : QVariant(-1))
               << QVariant(query.offset.value_or(0));
    }
    if (m_postgres)
        return jsonFromPostgres(executePostgres(sql, values).get(), query.select);
    return selectDirect(sql, values, query.select);
}

// The cache owns the statement, so callers reset it but do not finalize it. Another call may empty
// the cache and destroy it, so one statement is used at a time.
sqlite3_stmt* BoardStore::preparedDirect(const QString& sql) {
    const auto known = m_directStatements.constFind(sql);
    if (known != m_directStatements.constEnd())
        return known.value();
    if (m_directStatements.size() > 256) { // as for the other statements: keep the cache small
        for (sqlite3_stmt* statement : std::as_const(m_directStatements))
            sqlite3_finalize(statement);
        m_directStatements.clear();
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, nullptr) != SQLITE_OK) {
        // Read before anything else is done on the handle, since the next call may replace the
        // message. Finalizing a null statement does nothing.
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_handle));
        sqlite3_finalize(statement);
        throw PostgrestError(500, QStringLiteral("XX000"), message);
    }
    return m_directStatements.insert(sql, statement).value();
}

// Steps through the rows with SQLite's own interface and writes the JSON straight from its
// buffers, without a QVariant per value. The output has the same shape as that of collect().
BoardStore::Result BoardStore::selectDirect(const QString& sql, const QList<QVariant>& values,
                                            const QList<const ColumnSchema*>& columns) {
    sqlite3_stmt* statement = preparedDirect(sql);
    // Resets and unbinds whatever happens, so the statement is ready for the next read.
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset() {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset{statement};
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& value = values[i];
        // SQLite numbers parameters from 1, but result columns from 0.
        const int at = int(i) + 1;
        int bound = SQLITE_OK;
        // A null of whatever type is bound as NULL; testing the type alone would bind a null
        // string as an empty text.
        switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
        case QMetaType::UnknownType:
            bound = sqlite3_bind_null(statement, at);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            bound = sqlite3_bind_int64(statement, at, value.toLongLong());
            break;
        case QMetaType::Double:
            bound = sqlite3_bind_double(statement, at, value.toDouble());
            break;
        default: {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, which it needs because the bytes
            // are gone at the end of this block.
            bound = sqlite3_bind_text(statement, at, text.constData(), int(text.size()),
                                      SQLITE_TRANSIENT);
        }
        }
        if (bound != SQLITE_OK)
            throw PostgrestError(500, QStringLiteral("XX000"),
                                 QString::fromUtf8(sqlite3_errmsg(m_handle)));
    }

    QList<QByteArray> keys;
    for (const ColumnSchema* column : columns) {
        QByteArray key;
        ColumnValue::appendJsonString(key, column->name);
        keys << key + ':';
    }
    Result result;
    result.json = "[";
    // Room for a typical answer at once, so that the buffer is not moved again and again while it
    // grows.
    result.json.reserve(64 * 1024);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (result.rowCount++)
            result.json += ',';
        result.json += '{';
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                result.json += ',';
            result.json += keys[i];
            const int at = int(i);
            // Asked before the value is read, since reading a column as another type can change
            // what this reports. Nulls are dealt with here for all types.
            const int storage = sqlite3_column_type(statement, at);
            if (storage == SQLITE_NULL) {
                result.json += "null";
                continue;
            }
            switch (columns[i]->type) {
            case ColumnType::bigint: {
                // The longest 64-bit number takes 20 characters with its sign, so to_chars()
                // cannot run out of room. It writes no closing zero, hence the length passed on.
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits,
                                               sqlite3_column_int64(statement, at))
                                     .ptr;
                result.json.append(digits, end - digits);
                break;
            }
            case ColumnType::text:
            case ColumnType::uuid: {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, at));
                // Asked after sqlite3_column_text(), so that the size belongs to the UTF-8 text.
                // The pointer is good until the next step, and the bytes are copied before that.
                const int size = sqlite3_column_bytes(statement, at);
                ColumnValue::appendJsonUtf8(result.json, QByteArrayView(text, size));
                break;
            }
            case ColumnType::jsonb:
            case ColumnType::textArray: {
                // Stored as JSON text already.
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, at));
                // Copied without a check or escaping, so whatever writes these columns must store
                // valid JSON, or the whole answer breaks.
                result.json.append(text, sqlite3_column_bytes(statement, at));
                break;
            }
            case ColumnType::float8:
                ColumnValue::appendJson(result.json, ColumnType::float8,
                                        sqlite3_column_double(statement, at));
                break;
            case ColumnType::timestamptz: {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, at));
                ColumnValue::appendJson(
                    result.json, ColumnType::timestamptz,
                    QString::fromUtf8(text, sqlite3_column_bytes(statement, at)));
                break;
            }
            }
        }
        result.json += '}';
    }
    // The loop also ends on errors. Just SQLITE_DONE means that all rows were read; otherwise the
    // partial JSON is thrown away with the exception.
    if (step != SQLITE_DONE)
        throw PostgrestError(500, QStringLiteral("XX000"),
                             QString::fromUtf8(sqlite3_errmsg(m_handle)));
    result.json += ']';
    return result;
}

BoardStore::Result BoardStore::update(const PostgrestQuery& query, const Row& assignments,
                                      bool returning) {
    // Nothing to set: the answer is that no row changed, as SQL has no UPDATE with an empty SET.
    if (assignments.isEmpty())
        return {QByteArray("[]"), 0};
    QStringList sets;
    QList<QVariant> values;
    for (const Assignment& a : assignments) {
        // The values of SET go in before whereClause() adds its own, matching the order of the
        // marks.
        sets << quoted(a.first->name) + QStringLiteral(" = ") + mark(*a.first);
        values << a.second;
    }
    QString sql =
        QStringLiteral("UPDATE %1 SET %2").arg(quoted(query.table->name), sets.join(u','));
    sql += whereClause(query, values);
    if (returning)
        sql += QStringLiteral(" RETURNING ") + selectList(query.select);
    if (m_postgres)
        return writtenPostgres(executePostgres(sql, values), returning, query.select);
    QSqlQuery& statement = prepared(sql);
    // The assignments go along so that a duplicate key error can show the new values.
    execute(statement, values, *query.table, &assignments);
    return written(statement, returning, query.select);
}

// The common end of update and delete. With returning, the rows are read and counted; otherwise
// the driver's count is taken, which has to happen before finish().
BoardStore::Result BoardStore::written(QSqlQuery& statement, bool returning,
                                       const QList<const ColumnSchema*>& columns) {
    Result result;
    if (returning) {
        result = collect(statement, columns);
    } else {
        result.rowCount = statement.numRowsAffected();
        statement.finish();
    }
    // Comes after the statement is finished: outside a transaction SQLite commits when the
    // statement completes, and an observer told earlier could still read the old data.
    committed();
    return result;
}

// Deletes what the filters match, which without filters is each row of the table. With returning,
// the deleted rows are the answer.
BoardStore::Result BoardStore::remove(const PostgrestQuery& query, bool returning) {
    QList<QVariant> values;
    QString sql = QStringLiteral("DELETE FROM %1").arg(quoted(query.table->name));
    sql += whereClause(query, values);
    if (returning)
        sql += QStringLiteral(" RETURNING ") + selectList(query.select);
    if (m_postgres)
        return writtenPostgres(executePostgres(sql, values), returning, query.select);
    QSqlQuery& statement = prepared(sql);
    execute(statement, values, *query.table, nullptr);
    return written(statement, returning, query.select);
}

// Adds the defaults of columns that the row leaves out. A column given as null counts as present
// and stays null. Columns are compared by address, so the row must be built from this same
// TableSchema.
BoardStore::Row BoardStore::withDefaults(const TableSchema& table, Row row) {
    for (const ColumnSchema& column : table.columns) {
        const bool present = std::any_of(row.cbegin(), row.cend(),
                                         [&](const Assignment& a) { return a.first == &column; });
        // Columns without a default are left to the database, and so is "identity", whose number
        // the database gives out itself.
        if (present || column.defaultValue.isEmpty() || column.defaultValue == u"identity")
            continue;
        // The default's own text is the value, except for two words that stand for something made
        // on the spot: "now" for the current time and "uuid" for a new random id.
        QVariant value = column.defaultValue;
        if (column.defaultValue == u"now")
            value = ColumnValue::now();
        else if (column.defaultValue == u"uuid")
            value = QUuid::createUuid().toString(QUuid::WithoutBraces);
        row.append({&column, value});
    }
    return row;
}

QString BoardStore::insertStatement(const TableSchema& table, const Row& row,
                                    const QList<const ColumnSchema*>& returning,
                                    QList<QVariant>& values) const {
    QStringList names;
    QStringList marks;
    for (const Assignment& a : row) {
        names << quoted(a.first->name);
        marks << mark(*a.first);
        values << a.second;
    }
    // A row without columns needs its own form, as SQLite does not accept empty brackets here.
    QString sql = names.isEmpty()
                      ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table.name))
                      : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quoted(table.name), names.join(u','), marks.join(u','));
    if (!returning.isEmpty())
        sql += QStringLiteral(" RETURNING ") + selectList(returning);
    return sql;
}

// Returns the statement still open, with its returned rows unread. The caller has to read and
// finish it before it prepares another.
QSqlQuery& BoardStore::insertRow(const TableSchema& table, const Row& row,
                                 const QList<const ColumnSchema*>& returning) {
    QList<QVariant> values;
    QSqlQuery& statement = prepared(insertStatement(table, row, returning, values));
    execute(statement, values, table, &row);
    return statement;
}

// Inserts all rows or none. Each row gets a statement of its own, so rows may set different
// columns; those with the same columns in the same order share a cached statement.
BoardStore::Result BoardStore::insert(const TableSchema& table, const QList<Row>& rows,
                                      const QList<const ColumnSchema*>& returning) {
    Result result{QByteArray("["), 0};
    inTransaction([&] {
        for (const Row& given : rows) {
            if (m_postgres) {
                QList<QVariant> values;
                const Row row = withDefaults(table, given);
                const PostgresRows written =
                    executePostgres(insertStatement(table, row, returning, values), values);
                if (!returning.isEmpty()) {
                    const Result one = jsonFromPostgres(written.get(), returning);
                    if (result.rowCount)
                        result.json += ',';
                    result.json += one.json.mid(1, one.json.size() - 2);
                }
                ++result.rowCount;
                continue;
            }
            QSqlQuery& statement = insertRow(table, withDefaults(table, given), returning);
            if (!returning.isEmpty()) {
                const Result one = collect(statement, returning);
                if (result.rowCount)
                    result.json += ',';
                // Each row arrives as an array of one. Cutting the outer brackets and joining with
                // commas makes [{a}] and [{b}] into [{a},{b}].
                result.json += one.json.mid(1, one.json.size() - 2);
            } else {
                statement.finish();
            }
            ++result.rowCount;
        }
        if (m_postgres)
            followGivenKeys(table, rows);
    });
    result.json += ']';
    return result;
}

// For the server's own inserts. Names are checked by assertions alone, which release builds leave
// out, so they must be names from the schema. Unlike insert() it opens no transaction, so it can
// be called inside one.
QVariant BoardStore::insertOne(const QString& tableName, const QVariantHash& values,
                               const QString& returningColumn) {
    const TableSchema* table = Schema::table(tableName);
    Q_ASSERT(table);
    Row row;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const ColumnSchema* column = table->column(it.key());
        Q_ASSERT(column);
        row.append({column, it.value()});
    }
    if (m_postgres) {
        QList<QVariant> bound;
        const Row full = withDefaults(*table, row);
        const QList<QVariantList> returned = valuesFromPostgres(
            executePostgres(insertStatement(*table, full, {table->column(returningColumn)}, bound),
                            bound)
                .get());
        committed();
        return returned.isEmpty() ? QVariant() : storedValue(returned.first().value(0));
    }
    QSqlQuery& statement =
        insertRow(*table, withDefaults(*table, row), {table->column(returningColumn)});
    // The value has to be taken out before finish() drops the row.
    const QVariant value = statement.next() ? storedValue(statement.value(0)) : QVariant();
    statement.finish();
    committed();
    return value;
}

// Returns whole rows in the stored form, in no set order. A null to compare with finds nothing,
// since "= NULL" is never true in SQL.
QList<QVariantHash> BoardStore::rows(const QString& tableName, const QString& whereColumn,
                                     const QVariant& equals) {
    const TableSchema* table = Schema::table(tableName);
    Q_ASSERT(table && table->column(whereColumn));
    QStringList quotedNames;
    for (const QString& name : table->columnNames())
        quotedNames << quoted(name);
    // Values are matched to names by index below, so columnNames() has to follow the order of
    // table->columns.
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                            .arg(quotedNames.join(u','), quoted(table->name), quoted(whereColumn));
    if (m_postgres) {
        QList<QVariantHash> result;
        for (const QVariantList& values :
             valuesFromPostgres(executePostgres(sql, {equals}).get())) {
            QVariantHash row;
            for (qsizetype i = 0; i < table->columns.size(); ++i)
                row.insert(table->columns[i].name, storedValue(values.value(i)));
            result << row;
        }
        return result;
    }
    QSqlQuery& statement = prepared(sql);
    execute(statement, {equals}, *table, nullptr);
    QList<QVariantHash> result;
    while (statement.next()) {
        QVariantHash row;
        for (qsizetype i = 0; i < table->columns.size(); ++i)
            row.insert(table->columns[i].name, storedValue(statement.value(int(i))));
        result << row;
    }
    statement.finish();
    return result;
}

// Runs SQL written by hand and reads the whole result before it returns, so a caller may run
// further statements while looping over the rows. It does not tell the observer about writes; wrap
// them in inTransaction(), as the board's functions do.
QList<QVariantList> BoardStore::run(const QString& sql, const QList<QVariant>& values) {
    if (m_postgres) {
        QList<QVariantList> result = valuesFromPostgres(executePostgres(sql, values).get());
        for (QVariantList& row : result) {
            for (QVariant& value : row)
                value = storedValue(value);
        }
        return result;
    }
    QSqlQuery& statement = prepared(sql);
    // The table here is just for wording errors, as hand-written SQL has none to pass.
    execute(statement, values, *Schema::table(QStringLiteral("sms")), nullptr);
    QList<QVariantList> result;
    const int columns = statement.record().count();
    while (statement.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << storedValue(statement.value(i));
        result << row;
    }
    statement.finish();
    return result;
}

// Runs the writes as one unit: a throw from them undoes everything and goes on to the caller.
// SQLite has no nested BEGIN, so the writes must not call this again, nor insert(), which uses it;
// insertOne() and run() are fine.
void BoardStore::inTransaction(const std::function<void()>& writes) {
    if (m_postgres) {
        inPostgresTransaction(writes);
        return;
    }
    if (!m_database.transaction())
        throw PostgrestError(500, QStringLiteral("XX000"), m_database.lastError().text());
    // While this is above 0, committed() stays quiet, so a group of writes gives one notice at its
    // end instead of one for each statement, before anything is final.
    ++m_transactionDepth;
    try {
        writes();
    } catch (...) {
        --m_transactionDepth;
        m_database.rollback();
        throw;
    }
    // Lowered before the notice below, which would otherwise be held back. If the commit fails,
    // the throw comes first and the observer is not called.
    --m_transactionDepth;
    if (!m_database.commit())
        throw PostgrestError(500, QStringLiteral("XX000"), m_database.lastError().text());
    committed();
}

void BoardStore::committed() {
    if (m_transactionDepth == 0 && m_commitObserver)
        m_commitObserver();
}

// Makes the log table and three triggers per table, which record changes whichever connection
// makes them. The statements run in list order: old triggers are dropped, then the table is
// replaced, then the new triggers are made.
void BoardStore::createChangeLog() {
    QSqlQuery query(m_database);
    // The log is emptied at every start, so an older form of it is simply made anew.
    QStringList statements;
    for (const TableSchema& table : Schema::tables()) {
        for (const char* event : {"insert", "update", "delete"})
            statements << QStringLiteral("DROP TRIGGER IF EXISTS %1")
                              .arg(quoted(table.name + u'_' + QLatin1String(event) +
                                          QStringLiteral("_logged")));
    }
    // Dropping the table also drops its counter, so sequences begin at 1 again after each start,
    // and a position remembered from before means nothing. The key columns are ANY, which in a
    // STRICT table keeps numbers as numbers and text as text.
    statements << QStringLiteral(R"(DROP TABLE IF EXISTS "_changes")")
               << QStringLiteral(
                      R"(CREATE TABLE "_changes" ("sequence" INTEGER PRIMARY KEY AUTOINCREMENT, )"
                      R"("table_name" TEXT NOT NULL, "type" TEXT NOT NULL, "key" ANY, )"
                      R"("old_key" ANY, "row" TEXT, "committed_at" TEXT NOT NULL DEFAULT )"
                      R"((strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))) STRICT)");
    for (const TableSchema& table : Schema::tables()) {
        const QString name = quoted(table.name);
        const QString key = quoted(table.primaryKey);
        // Table names are the schema's own; as text they are written with doubled quotes.
        QString literal = table.name;
        literal.replace(u'\'', QStringLiteral("''"));
        literal = u'\'' + literal + u'\'';
        // The new row as a JSON array; a float goes as quote()'s text, which reads back exactly
        // (SQLite's JSON writes 15 digits).
        QStringList values;
        // Goes through the columns in schema order, on which loggedRow() relies: the log holds an
        // array without names.
        for (const ColumnSchema& column : table.columns) {
            const QString value = QStringLiteral("NEW.") + quoted(column.name);
            // quote() would turn NULL into the text NULL, which would later be read as a number,
            // so nulls are passed on by themselves.
            values << (column.type == ColumnType::float8
                           ? QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE quote(%1) END")
                                 .arg(value)
                           : value);
        }
        const QString row = QStringLiteral("json_array(") + values.join(u',') + u')';
        // The event's name is used twice, for the kind of trigger and as the text in the "type"
        // column.
        const auto trigger = [&](const QString& event, const QString& values) {
            return QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN INSERT INTO "
                                  "\"_changes\" (\"table_name\", \"type\", \"key\", "
                                  "\"old_key\", \"row\") VALUES (%4, '%2', %5); END")
                .arg(quoted(table.name + u'_' + event.toLower() + QStringLiteral("_logged")), event,
                     name, literal, values);
        };
        // An insert logs the new key, a delete the old one and an update both, so a reader can
        // tell when a row's key itself changed. A delete has no row to log.
        statements
            << trigger(QStringLiteral("INSERT"), QStringLiteral("NEW.%1, NULL, %2").arg(key, row))
            << trigger(QStringLiteral("UPDATE"), QStringLiteral("NEW.%1, OLD.%1, %2").arg(key, row))
            << trigger(QStringLiteral("DELETE"), QStringLiteral("NULL, OLD.%1, NULL").arg(key));
    }
    for (const QString& sql : statements) {
        if (!query.exec(sql))
            throw std::runtime_error("cannot create the change log: " +
                                     query.lastError().text().toStdString());
    }
}

namespace {

// quote()'s text of a float: its digits, or 9.0e+999 for an infinity.
double quotedDouble(const QByteArray& text) {
    double value = 0;
    // Does not depend on the locale and gives back the exact number. When the text is out of range
    // the value is left untouched, so the sign in the text decides which infinity is returned.
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    if (error == std::errc::result_out_of_range)
        return text.startsWith('-') ? -HUGE_VAL : HUGE_VAL;
    return value;
}

// A logged row back in the stored form of each column.
QList<QVariant> loggedRow(const TableSchema& table, const QString& json) {
    // Text that is not a JSON array gives an empty one. Each place then reads as undefined and
    // becomes null, so the row still has one value per column.
    const QJsonArray values = QJsonDocument::fromJson(json.toUtf8()).array();
    QList<QVariant> row;
    row.reserve(table.columns.size());
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        const QJsonValue value = values.at(i);
        if (value.isNull() || value.isUndefined()) {
            row << QVariant();
            continue;
        }
        switch (table.columns[i].type) {
        case ColumnType::bigint:
            // toInteger() keeps all 64 bits; going through a double would round numbers beyond
            // 2^53.
            row << QVariant(value.toInteger());
            break;
        case ColumnType::float8:
            // Takes both forms: text from quote(), as the SQLite triggers write it, and a plain
            // JSON number.
            row << QVariant(value.isString() ? quotedDouble(value.toString().toLatin1())
                                             : value.toDouble());
            break;
        default:
            row << QVariant(value.toString());
        }
    }
    return row;
}

} // namespace

// Returns the changes after the given sequence, oldest first. To go on, a reader passes the last
// sequence it got: after 10 with a limit of 2 may bring 11 and 12, and the next call passes 12.
QList<BoardStore::Change> BoardStore::changesAfter(qint64 sequence, int limit) {
    const QString sql =
        QStringLiteral(
            R"(SELECT "sequence", "table_name", "type", "key", "old_key", "committed_at", )"
            R"("row" FROM %1 WHERE "sequence" > ? ORDER BY "sequence" LIMIT ?)")
            .arg(m_postgres ? QStringLiteral(R"("plotboard"."changes")")
                            : QStringLiteral(R"("_changes")"));
    QList<Change> changes;
    // Takes a function that gives a value by its place in the SELECT, so both backends share the
    // same conversion. The numbers 0 to 6 must follow the column list above.
    const auto add = [&](const auto& value) {
        Change change{value(0).toLongLong(),
                      value(1).toString(),
                      value(2).toString(),
                      value(3),
                      value(4),
                      value(5).toString(),
                      {}};
        // A change to a table that is not in the schema is still returned, with an empty row, so
        // that the reader's position moves past it. Deletes have an empty row too.
        const TableSchema* table = Schema::table(change.table);
        if (table && !value(6).isNull())
            change.row = loggedRow(*table, value(6).toString());
        // PostgreSQL's log keeps keys as text.
        if (m_postgres && table && table->column(table->primaryKey)->type == ColumnType::bigint) {
            // Makes numeric keys numbers again, so that a key compares the same whichever backend
            // it came from. Nulls stay null, as toLongLong() would make them 0.
            for (QVariant* key : {&change.key, &change.oldKey}) {
                if (!key->isNull())
                    *key = key->toLongLong();
            }
        }
        changes.append(std::move(change));
    };
    if (m_postgres) {
        for (const QVariantList& row : run(sql, {sequence, limit}))
            add([&](int i) { return row.value(i); });
        return changes;
    }
    QSqlQuery& statement = prepared(sql);
    execute(statement, {sequence, limit}, *Schema::table(QStringLiteral("sms")), nullptr);
    while (statement.next())
        add([&](int i) { return statement.value(i); });
    statement.finish();
    return changes;
}

void BoardStore::forgetChangesThrough(qint64 sequence) {
    // In PostgreSQL other servers may not have read them yet: they go once they are old.
    if (m_postgres) {
        // Deletes old entries and notes how far in one statement. If forgotten is 40 and entries
        // up to 55 go, it becomes 55. If nothing is deleted, max() is NULL, the comparison is not
        // true and the mark stays.
        run(QStringLiteral(
                R"(WITH "gone" AS (DELETE FROM "plotboard"."changes" WHERE "sequence" <= ? AND "logged_at" < now() - interval '10 minutes' RETURNING "sequence") )"
                R"(UPDATE "plotboard"."data_version" SET "forgotten" = (SELECT max("sequence") FROM "gone") WHERE "forgotten" < (SELECT max("sequence") FROM "gone"))"),
            {sequence});
        return;
    }
    // Includes the given sequence, so pass the last one that has been dealt with, not the next
    // one.
    QSqlQuery& statement =
        prepared(QStringLiteral(R"(DELETE FROM "_changes" WHERE "sequence" <= ?)"));
    execute(statement, {sequence}, *Schema::table(QStringLiteral("sms")), nullptr);
    statement.finish();
}

// The highest sequence that may be missing from the log. A reader whose position is lower may have
// missed changes and cannot catch up from the log alone. Sequences start at 1, so 0 means that
// nothing is missing.
qint64 BoardStore::forgottenThrough() {
    // SQLite's log has one reader, which forgets only what it has read.
    if (!m_postgres)
        return 0;
    // value(0) gives an empty default where there is no row, so a missing record reads as 0
    // instead of failing.
    return run(QStringLiteral(R"(SELECT "forgotten" FROM "plotboard"."data_version")"))
        .value(0)
        .value(0)
        .toLongLong();
}

// Counts archived posts too, so a board whose shows have all ended is not empty.
bool BoardStore::isEmpty() {
    const QString sql = QStringLiteral(R"(SELECT COUNT(*) FROM "sms")");
    if (m_postgres)
        return run(sql).value(0).value(0).toLongLong() == 0;
    QSqlQuery& statement = prepared(sql);
    execute(statement, {}, *Schema::table(QStringLiteral("sms")), nullptr);
    const bool empty = statement.next() && statement.value(0).toLongLong() == 0;
    statement.finish();
    return empty;
}

double BoardStore::nextUnsortedLocation() {
    const QString sql = QStringLiteral(
        R"(SELECT COALESCE(MAX("location"), -1) + 1 FROM "sms" WHERE "row_label" IS NULL AND "archived_at" IS NULL)");
    if (m_postgres) {
        const QList<QVariantList> next = run(sql);
        return next.isEmpty() ? 0 : std::floor(next.first().value(0).toDouble());
    }
    QSqlQuery& statement = prepared(sql);
    execute(statement, {}, *Schema::table(QStringLiteral("sms")), nullptr);
    const double next = statement.next() ? std::floor(statement.value(0).toDouble()) : 0;
    statement.finish();
    return next;
}
