/*
 * Runs the server as a child process for a test. start() chooses the database, hands over its
 * address and port, reads standard output until the server reports its URL, and then loads the
 * keys. The setters act on what start() reads, so they come before it; writeConfiguration() and
 * restart() use the URL it found. The database path and the key file beside it lie in a temporary
 * folder of this object, or in the other server's when a board is shared.
 */
#include "serverprocess.h"

#include "postgrescluster.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

// An unset variable or any other value selects SQLite.
ServerProcess::Engine ServerProcess::engineOfRun() {
    return qEnvironmentVariable("PLOTBOARD_TEST_ENGINE") == u"postgresql" ? Engine::postgresql
                                                                          : Engine::sqlite;
}

ServerProcess::ServerProcess(QStringList extraArguments, Engine engine)
    : m_extraArguments(std::move(extraArguments))
    , m_engine(engine) {}

ServerProcess::~ServerProcess() {
    // Asks the process to end, and forces it after 5 seconds; the last wait lets it be gone before
    // the temporary folder is removed. After kill() there is no process left to stop.
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString ServerProcess::executable() {
    // Another build of the server may be measured or tested in its place.
    return qEnvironmentVariable("PLOTBOARD_SERVER", QStringLiteral(PLOTBOARD_SERVER_EXECUTABLE));
}

// Copies the values as they are now, so a PostgreSQL address must already have been made by the
// other's start(). The path lies in the other's folder, so that object must outlive this one's use
// of it.
void ServerProcess::shareDatabaseWith(const ServerProcess& other) {
    m_engine = other.m_engine;
    m_databaseAddress = other.m_databaseAddress;
    m_sharedPath = other.databasePath();
}

void ServerProcess::setDatabaseAddress(const QString& address) {
    m_engine = Engine::postgresql;
    m_databaseAddress = address;
}

void ServerProcess::setEnvironment(const QList<QPair<QString, QString>>& variables) {
    m_environment = variables;
}

// This only records the keys for the test and makes start() skip the key file. The server itself
// gets them through its arguments or environment.
void ServerProcess::setGivenKeys(const QByteArray& anonKey, const QByteArray& serviceKey) {
    m_givenKeys = true;
    m_anonKey = anonKey;
    m_serviceKey = serviceKey;
}

QByteArray ServerProcess::output() {
    if (m_process) {
        // Reading empties the process's channels, so the pieces are gathered in m_output, where
        // start() also puts what it reads. Standard output comes before errors within a call,
        // whatever their order in time.
        m_output += m_process->readAllStandardOutput();
        m_output += m_process->readAllStandardError();
    }
    return m_output;
}

QString ServerProcess::databasePath() const {
    if (!m_sharedPath.isEmpty())
        return m_sharedPath;
    return QDir(m_folder.path()).filePath(QStringLiteral("board.db"));
}

QSqlDatabase ServerProcess::openDatabase(const QString& connectionName) const {
    if (m_engine == Engine::sqlite) {
        QSqlDatabase database =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        database.setDatabaseName(databasePath());
        // A failure to open is not reported here; the caller can ask isOpen() on the result.
        database.open();
        return database;
    }
    const QUrl address(m_databaseAddress);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    database.setHostName(address.host());
    database.setPort(address.port());
    database.setUserName(address.userName());
    // The path of the address begins with a slash: "/board" gives the name "board".
    database.setDatabaseName(address.path().mid(1));
    database.open();
    return database;
}

bool ServerProcess::start() {
    // Cleared so that the URL of an earlier run cannot pass for this one's.
    m_url.clear();
    // An address that is already set is kept, which is how a restart finds the same database.
    if (m_engine == Engine::postgresql && m_databaseAddress.isEmpty()) {
        PostgresCluster* cluster = PostgresCluster::shared();
        if (!cluster) {
            m_error = PostgresCluster::startError();
            return false;
        }
        m_databaseAddress = cluster->createDatabase(&m_error);
        if (m_databaseAddress.isEmpty())
            return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Through the environment, as a crew should pass it: off the process list.
    if (m_engine == Engine::postgresql)
        environment.insert(QStringLiteral("PLOTBOARD_DATABASE_URL"), m_databaseAddress);
    // Inserted last, so the test's variables override inherited ones and the database address.
    for (const auto& [name, value] : std::as_const(m_environment))
        environment.insert(name, value);
    m_process->setProcessEnvironment(environment);
#ifdef Q_OS_LINUX
    // A test that is killed (a time-out) takes its server with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    QStringList arguments{QStringLiteral("--db"), databasePath(), QStringLiteral("--port"),
                          QString::number(m_port)};
    arguments << m_extraArguments;
    m_process->start(executable(), arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        return false;
    }
    // The server prints its address once it listens.
    QByteArray output;
    const QDeadlineTimer deadline(30000);
    static const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
    while (!deadline.hasExpired()) {
        // Fails when the process ends or the time runs out; the error stream then gives the
        // reason.
        if (!m_process->waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QString::fromUtf8(m_process->readAllStandardError());
            return false;
        }
        const QByteArray read = m_process->readAllStandardOutput();
        // The line may arrive in pieces, so they are joined before matching. m_output would not
        // do: after a restart it still holds the earlier run's address, which would match first.
        output += read;
        m_output += read;
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_url = QUrl(match.captured(1));
            break;
        }
    }
    // Reached without a match when the deadline passed, since an empty QUrl is not valid.
    if (!m_url.isValid()) {
        m_error = QStringLiteral("the server did not report its address");
        return false;
    }
    if (m_givenKeys)
        return true;
    // Named after the database, as in "board.db.keys.json". With a shared board this is the other
    // server's file, so both objects hold the same keys.
    QFile keys(databasePath() + QStringLiteral(".keys.json"));
    if (!keys.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("no key file");
        return false;
    }
    const QJsonObject object = QJsonDocument::fromJson(keys.readAll()).object();
    m_anonKey = object.value(QStringLiteral("anonKey")).toString().toUtf8();
    m_serviceKey = object.value(QStringLiteral("serviceKey")).toString().toUtf8();
    return !m_anonKey.isEmpty() && !m_serviceKey.isEmpty();
}

void ServerProcess::kill() {
    if (!m_process)
        return;
    m_process->kill();
    // Waits for the end so that the port and database are let go before another start. Dropping
    // the process makes processId() return 0 and loses output not yet read.
    m_process->waitForFinished(5000);
    m_process.reset();
}

bool ServerProcess::restart() {
    kill();
    // Taken before start() clears m_url; without an earlier URL it is 0, meaning any free port.
    m_port = quint16(m_url.port(0));
    if (start())
        return true;
    // The old port may have been taken meanwhile, so the second try lets the system choose.
    m_port = 0;
    return start();
}

QString ServerProcess::writeConfiguration(const QString& fileName, const QUrl& url,
                                          const QList<QPair<QString, QString>>& entries) {
    QByteArray more;
    // Keys and values are escaped, since a raw ampersand or angle bracket would break the XML.
    for (const auto& [key, value] : entries)
        more += "<key>" + key.toHtmlEscaped().toUtf8() + "</key><string>" +
                value.toHtmlEscaped().toUtf8() + "</string>";
    const QString path = QDir(m_folder.path()).filePath(fileName);
    // QSaveFile puts the file in place at commit(), so a reader does not meet half of it.
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict><key>url</key><string>" +
        (url.isEmpty() ? m_url : url).toString(QUrl::StripTrailingSlash).toHtmlEscaped().toUtf8() +
        "</string><key>anonKey</key><string>" + m_anonKey + "</string>" + more +
        "</dict></plist>\n");
    file.commit();
    return path;
}
