#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throwaway PostgreSQL 15 for a test binary: initdb and pg_ctl from Debian's packages (as the
// postgres user when the tests run as root) in a temporary folder, listening on a free loopback
// port with trust authentication. Started by the first caller of shared(); stopped and removed
// when the binary ends.
class PostgresCluster {
public:
    // The binary's cluster, started on first use; null (with the reason in startError()) when it
    // could not start, e.g. because PostgreSQL 15 is not installed.
    static PostgresCluster* shared();
    static QString startError();
    ~PostgresCluster();

    // A new empty database; its postgresql:// address, or empty (with the reason) on failure.
    QString createDatabase(QString* error);
    quint16 port() const { return m_port; }
    // Restarts the cluster as an administrator would (pg_ctl restart -m fast): every connection is
    // cut, and the cluster listens again on the same port; false (with the reason) on failure.
    bool restart(QString* error);

private:
    PostgresCluster() = default;
    bool start(QString* error);
    // Runs one of PostgreSQL's programs, as the postgres user when this process is root.
    bool runTool(const QString& tool, const QStringList& arguments, QString* error,
                 int timeoutMs = 60000);

    QTemporaryDir m_folder;
    QString m_bindir;
    quint16 m_port = 0;
    bool m_started = false;
    int m_databases = 0;
};
