#pragma once

#include "postgrestquery.h"
#include "tableschema.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

struct pg_conn;
struct pg_result;
struct sqlite3;
struct sqlite3_stmt;

// The local backend's tables in one SQLite file (WAL, full sync: a write that was answered is on
// disk) or in a PostgreSQL database made by schema.sql (boardstorepostgres.cpp). Statements are
// built only from the schema's names; every value is a bound parameter. Errors throw
// PostgrestError with PostgreSQL's codes (23505 duplicate key, 23502 not null, 23514 a table's
// check).
class BoardStore {
public:
    using Assignment = QPair<const ColumnSchema*, QVariant>;
    using Row = QList<Assignment>;

    struct Result {
        QByteArray json; // a JSON array of the rows, keys in the requested order
        qsizetype rowCount = 0;
    };

    enum class Role { writer, reader };

    // Opens the database file, or the PostgreSQL database at a postgresql:// address; the writer
    // also creates the tables when needed. Readers (one per worker thread) only read. Throws
    // std::runtime_error.
    explicit BoardStore(const QString& location, Role role = Role::writer);
    ~BoardStore();
    BoardStore(const BoardStore&) = delete;
    BoardStore& operator=(const BoardStore&) = delete;

    static bool isPostgresAddress(QStringView location);
    bool isPostgres() const { return m_postgres; }

    Result select(const PostgrestQuery& query);
    // Updates the rows matching the query's filters; returns the updated rows (its select
    // columns) when `returning`, otherwise only the count.
    Result update(const PostgrestQuery& query, const Row& assignments, bool returning);
    // Inserts all rows in one transaction; columns left out get their defaults.
    Result insert(const TableSchema& table, const QList<Row>& rows,
                  const QList<const ColumnSchema*>& returning);

    // Conveniences for the server's own writes (ingestion, demo data): values by column name.
    QVariant insertOne(const QString& table, const QVariantHash& values,
                       const QString& returningColumn = QStringLiteral("id"));
    QList<QVariantHash> rows(const QString& table, const QString& whereColumn,
                             const QVariant& equals);
    // Deletes the rows matching the query's filters; returns them (its select columns) when
    // `returning`, otherwise only the count.
    Result remove(const PostgrestQuery& query, bool returning);
    // The server's own fixed statements (values bound): the result's rows, columns by position.
    QList<QVariantList> run(const QString& sql, const QList<QVariant>& values = {});
    // Runs the writes as one transaction: all of them are kept, or none (the error is rethrown).
    void inTransaction(const std::function<void()>& writes);

    // Every committed insert, update and delete of the writer's tables is logged by triggers in
    // the same transaction, so whoever writes (REST, ingestion, demo data) is seen, and a write
    // that is rolled back never is. Each entry keeps the row as that write left it, so a later
    // write of the same row, or its deletion, does not change what this one announces.
    struct Change {
        qint64 sequence = 0;
        QString table;
        QString type;        // INSERT, UPDATE or DELETE
        QVariant key;        // the row's key after the change (none for DELETE)
        QVariant oldKey;     // before it (none for INSERT)
        QString committedAt; // ISO 8601, UTC
        // The row after the change, stored values in the table's column order (none for DELETE).
        QList<QVariant> row;
    };
    QList<Change> changesAfter(qint64 sequence, int limit);
    void forgetChangesThrough(qint64 sequence);
    // The highest sequence pruned from the log (PostgreSQL prunes what other servers may not have
    // read yet once it is old); 0 when none.
    qint64 forgottenThrough();
    // Called after each commit of the writer (outside any transaction still open).
    void setCommitObserver(std::function<void()> observer) {
        m_commitObserver = std::move(observer);
    }
    bool isEmpty();
    // Changes whenever a commit reaches the database file, whoever made it (this server's own
    // writes go through another connection than the one asked); -1 when it cannot be read.
    qint64 dataVersion();
    // Where a post that lands in the Unsorted row goes: after every post there.
    double nextUnsortedLocation();

private:
    // The list a SELECT or RETURNING reads: the columns themselves in SQLite; in PostgreSQL each
    // as the text the JSON is written from.
    QString selectList(const QList<const ColumnSchema*>& columns) const;
    // A value's place in a statement: PostgreSQL reads a text[] from the JSON array kept for it.
    QString mark(const ColumnSchema& column) const;
    QString whereClause(const PostgrestQuery& query, QList<QVariant>& values) const;
    // PostgreSQL reads each column once (a statement reads at most 1,664), however often the
    // request names it.
    static QList<const ColumnSchema*> distinctColumns(const QList<const ColumnSchema*>& columns);
    // After rows with keys of their own, PostgreSQL's identity goes on from the highest, as
    // SQLite's does.
    void followGivenKeys(const TableSchema& table, const QList<Row>& rows);
    QSqlQuery& prepared(const QString& sql);
    Row withDefaults(const TableSchema& table, Row row);
    QSqlQuery& insertRow(const TableSchema& table, const Row& row,
                         const QList<const ColumnSchema*>& returning);
    void execute(QSqlQuery& query, const QList<QVariant>& values, const TableSchema& table,
                 const Row* assignments);
    Result collect(QSqlQuery& query, const QList<const ColumnSchema*>& columns);
    // The result of an update or delete (its rows when `returning`), after its commit.
    Result written(QSqlQuery& statement, bool returning, const QList<const ColumnSchema*>& columns);
    // A read straight through SQLite's own interface: the JSON is written from the column bytes
    // as they come, with no conversion of each value on the way.
    Result selectDirect(const QString& sql, const QList<QVariant>& values,
                        const QList<const ColumnSchema*>& columns);
    sqlite3_stmt* preparedDirect(const QString& sql);
    // PostgreSQL (boardstorepostgres.cpp): every statement goes through libpq on the store's one
    // connection, its values sent as parameters, never as text in the statement.
    using PostgresRows = std::unique_ptr<pg_result, void (*)(pg_result*)>;
    void openPostgres(const QString& address, Role role);
    void createPostgresObjects();
    // Whether the board's tables belong to a role this login cannot act as (a hosted project's
    // administrator made them).
    bool tablesMadeByAnotherRole();
    // The role the sessions write as: the login's own, or service_role when only that gets past
    // row level security on tables the login does not own.
    void choosePostgresRole(Role role);
    void setUpPostgresSession();
    // Before a statement outside a transaction: when the database cut the connection (a
    // restart), also while it sat idle, a new one; throws PostgrestError 503 while the database
    // cannot be reached.
    void reconnectPostgres();
    void closePostgres();
    // PostgreSQL's text holds no U+0000: refused as PostgreSQL refuses it.
    static void refuseNulCharacters(const QList<QVariant>& values);
    // Runs one of the store's statements (question marks for the values); throws PostgrestError.
    PostgresRows executePostgres(const QString& sql, const QList<QVariant>& values);
    void commandPostgres(const char* command);
    // The JSON of a result whose columns are selectList()'s.
    static Result jsonFromPostgres(pg_result* rows, const QList<const ColumnSchema*>& columns);
    // A result's values as Qt's types (bigint as qint64, timestamptz as QDateTime, …).
    static QList<QVariantList> valuesFromPostgres(pg_result* rows);
    Result writtenPostgres(PostgresRows rows, bool returning,
                           const QList<const ColumnSchema*>& columns);
    void inPostgresTransaction(const std::function<void()>& writes);
    QString insertStatement(const TableSchema& table, const Row& row,
                            const QList<const ColumnSchema*>& returning,
                            QList<QVariant>& values) const;
    QVariant storedValue(const QVariant& value) const;

    void createTables();
    void createChangeLog();
    void committed();

    bool m_postgres = false;
    pg_conn* m_connection = nullptr; // PostgreSQL: the store's one connection
    QByteArray m_postgresRole;       // set again on every new session; empty: the login's own
    QString m_connectionName;
    QSqlDatabase m_database;
    QHash<QString, QSqlQuery> m_statements;
    sqlite3* m_handle = nullptr; // for reads: a connection of SQLite's own
    QHash<QString, sqlite3_stmt*> m_directStatements;
    int m_transactionDepth = 0;
    std::function<void()> m_commitObserver;
};
