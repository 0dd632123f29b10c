#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A real plotboard-server for a test: its own temporary database, a free port on 127.0.0.1, and
// the keys it made. Stopped (and its files removed) when the object goes. The board is in a SQLite
// file, or in a fresh database of the test binary's PostgreSQL (PostgresCluster).
class ServerProcess {
public:
    enum class Engine { sqlite, postgresql };
    // The engine a test run asks for: PLOTBOARD_TEST_ENGINE=postgresql, SQLite otherwise.
    static Engine engineOfRun();

    explicit ServerProcess(QStringList extraArguments = {}, Engine engine = engineOfRun());
    ~ServerProcess();

    // Starts the server and waits until it listens; false (with the reason in error()) if not.
    bool start();
    // Ends the server at once, as a crash or power cut would (no clean shutdown).
    void kill();
    // Starts it again on the same database and, when it is free, the same port.
    bool restart();

    QUrl url() const { return m_url; }
    // The server's process id, for measuring it; 0 when it is not running.
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    QByteArray anonKey() const { return m_anonKey; }
    QByteArray serviceKey() const { return m_serviceKey; }
    Engine engine() const { return m_engine; }
    // Before start(): serve the board of `other` (started), with its keys, as a second server on
    // the same database.
    void shareDatabaseWith(const ServerProcess& other);
    // Before start(): the board is in this PostgreSQL database (made by the test) instead of a
    // fresh one of the binary's cluster.
    void setDatabaseAddress(const QString& address);
    // Before start(): further variables of the server's environment.
    void setEnvironment(const QList<QPair<QString, QString>>& variables);
    // Before start(): the server was given these keys (by option or environment), and keeps no
    // key file.
    void setGivenKeys(const QByteArray& anonKey, const QByteArray& serviceKey);
    // All the server wrote to its output and error streams so far.
    QByteArray output();
    // The SQLite file, which also names where the key file and media are in either engine.
    QString databasePath() const;
    // A connection of the test's own to the server's database (after start()), for writes made
    // behind the server's back; the caller removes it.
    QSqlDatabase openDatabase(const QString& connectionName) const;
    QString folder() const { return m_folder.path(); }
    QString error() const { return m_error; }
    // Writes the app's SupabaseConfig.plist for this server (or for `url`, a server in front of
    // it), with any further string entries; returns its path.
    QString writeConfiguration(const QString& fileName = QStringLiteral("SupabaseConfig.plist"),
                               const QUrl& url = {},
                               const QList<QPair<QString, QString>>& entries = {});

    static QString executable();

private:
    QTemporaryDir m_folder;
    QStringList m_extraArguments;
    Engine m_engine;
    QString m_databaseAddress; // PostgreSQL's, made on the first start
    QString m_sharedPath;      // another server's database path, when sharing its board
    QList<QPair<QString, QString>> m_environment;
    bool m_givenKeys = false;
    QByteArray m_output;
    std::unique_ptr<QProcess> m_process;
    QUrl m_url;
    quint16 m_port = 0; // 0: any free port
    QByteArray m_anonKey;
    QByteArray m_serviceKey;
    QString m_error;
};
