/*
 * Sets up one PostgreSQL cluster for the process and hands out databases in it. shared() makes the
 * single attempt and keeps either the cluster or the reason for the failure. start() finds the
 * programs, prepares the folder, picks a port, then runs initdb and pg_ctl; restart() and
 * createDatabase() depend on the folder, program path and port it has set. The PostgreSQL programs
 * are run through runTool(), which decides on the user they run as.
 */
#include "postgrescluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#include <pwd.h>
#include <unistd.h>

namespace {

// Empty until a start has succeeded, and again once the application's post routine has run.
std::unique_ptr<PostgresCluster>& instance() {
    static std::unique_ptr<PostgresCluster> cluster;
    return cluster;
}

QString& lastStartError() {
    static QString error;
    return error;
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

} // namespace

PostgresCluster* PostgresCluster::shared() {
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed start is not repeated: later callers get null at
        // once.
        tried = true;
        // The constructor is private, which rules out std::make_unique.
        std::unique_ptr<PostgresCluster> cluster(new PostgresCluster);
        if (cluster->start(&lastStartError())) {
            instance() = std::move(cluster);
            // Stopped with the application, while QProcess can still run pg_ctl.
            qAddPostRoutine([] { instance().reset(); });
        } else {
            // start() has written its reason to this same string; it is read here before the
            // assignment replaces it.
            lastStartError() = QStringLiteral("PostgreSQL 15 could not be started for the test: ") +
                               lastStartError();
        }
    }
    return instance().get();
}

QString PostgresCluster::startError() {
    return lastStartError();
}

// The body runs before m_folder is destroyed, and -w waits for the server to end, so the stop
// comes before the files are removed. The immediate mode skips the shutdown checkpoint, which only
// matters for data that is kept.
PostgresCluster::~PostgresCluster() {
    if (m_started) {
        // A destructor has no caller to report to.
        QString ignored;
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")),
                 QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                 QStringLiteral("stop")},
                &ignored);
    }
}

// Writes to *error only on failure: the tool's name, Qt's error text and whatever the tool printed
// on either channel.
bool PostgresCluster::runTool(const QString& tool, const QStringList& arguments, QString* error,
                              int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The postgres user may have no access to the directory the tests were started from, but it
    // owns this folder when the tests run as root.
    process.setWorkingDirectory(m_folder.path());
    const QString program = m_bindir + u'/' + tool;
    // initdb refuses to run as root: then the cluster belongs to the postgres user.
    if (runningAsRoot())
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), program} +
                          arguments);
    else
        process.start(program, arguments);
    // The first check covers a program that could not be started or ran out of time, the second a
    // crash, the third a failure the tool reports itself.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = tool + QStringLiteral(" failed: ") + process.errorString() + u'\n' +
                 QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool PostgresCluster::start(QString* error) {
    // PG_BINDIR comes first and so overrides the usual places; when unset it is empty and skipped.
    // A folder counts only if it has both programs.
    for (const QString& dir :
         {qEnvironmentVariable("PG_BINDIR"), QStringLiteral("/usr/lib/postgresql/15/bin"),
          QStringLiteral("/opt/homebrew/opt/postgresql@15/bin"),
          QStringLiteral("/usr/local/opt/postgresql@15/bin")}) {
        if (!dir.isEmpty() && QFileInfo(dir + QStringLiteral("/initdb")).isExecutable() &&
            QFileInfo(dir + QStringLiteral("/pg_ctl")).isExecutable()) {
            m_bindir = dir;
            break;
        }
    }
    if (m_bindir.isEmpty()) {
        *error = QStringLiteral("initdb and pg_ctl not found (install postgresql-15: "
                                "scripts/install-deps.sh, or set PG_BINDIR)");
        return false;
    }
    if (!m_folder.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    if (runningAsRoot()) {
        // QTemporaryDir makes a folder that only its owner can enter, so postgres must own it
        // before initdb runs as that user.
        const passwd* postgres = ::getpwnam("postgres");
        if (!postgres || ::chown(QFile::encodeName(m_folder.path()).constData(), postgres->pw_uid,
                                 postgres->pw_gid) != 0) {
            *error = QStringLiteral("running as root, but the folder cannot be given to a "
                                    "postgres user");
            return false;
        }
    }
    {
        QTcpServer probe; // a free loopback port, given back for the cluster to take
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    // A subfolder, because initdb wants a new or empty directory while the log and the socket also
    // go into m_folder.
    const QString data = m_folder.filePath(QStringLiteral("data"));
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                  QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                  QStringLiteral("--no-sync")},
                 error))
        return false;
    // Loopback only; durability off for speed (the cluster is thrown away).
    const QString settings =
        QStringLiteral("-c listen_addresses=127.0.0.1 -c port=%1 -c unix_socket_directories=%2 "
                       "-c fsync=off -c synchronous_commit=off -c full_page_writes=off "
                       "-c max_connections=200")
            .arg(m_port)
            .arg(m_folder.path());
    // The settings reach the server through -o. pg_ctl gives up after 60 seconds, before the 90
    // seconds allowed to runTool(), so its own message still gets into *error.
    if (!runTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), data, QStringLiteral("-l"),
                  m_folder.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), settings,
                  QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                  QStringLiteral("start")},
                 error, 90000)) {
        // pg_ctl says little about why a server did not come up; the server's log has the reason,
        // so it is added to the message.
        QFile log(m_folder.filePath(QStringLiteral("server.log")));
        if (log.open(QIODevice::ReadOnly))
            *error += QString::fromLocal8Bit(log.readAll());
        return false;
    }
    // From here on the destructor has a server to stop.
    m_started = true;
    return true;
}

// Waits until the server accepts connections again. The port and data stay the same, so addresses
// from createDatabase() remain valid. A failure leaves m_started set, and the destructor still
// tries to stop the server.
bool PostgresCluster::restart(QString* error) {
    // pg_ctl starts it again with the options it was started with.
    return runTool(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), m_folder.filePath(QStringLiteral("data")),
                    QStringLiteral("-l"), m_folder.filePath(QStringLiteral("server.log")),
                    QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                    QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("restart")},
                   error, 90000);
}

QString PostgresCluster::createDatabase(QString* error) {
    // The counter goes up before the attempt, so names run board_1, board_2 and so on, and one
    // that failed is not used again.
    const QString name = QStringLiteral("board_%1").arg(++m_databases);
    // The host is named because the client would otherwise look for a socket in its default
    // folder, while this server's socket is in m_folder.
    if (!runTool(QStringLiteral("createdb"),
                 {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(m_port), QStringLiteral("-U"), QStringLiteral("postgres"), name},
                 error))
        return {};
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(m_port).arg(name);
}
