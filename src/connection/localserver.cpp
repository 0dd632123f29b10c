/*
 * Runs the board's server as a detached process and remembers its port, process id and sharing in
 * a small JSON file. Starting reads that state, reuses a matching live server or stops it, then
 * launches the program and polls until it has written its configuration and accepts connections.
 * Only then is the new state saved and the configuration returned. The key is not kept in the
 * state: it is read each time from the file the server writes. State, database, configuration and
 * log share one folder, so the methods depend on each other through those files.
 */
#include "localserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

using namespace std::chrono_literals;

namespace {

const QString stateFile = QStringLiteral("server.json");
// The server writes its configuration here; the app takes the key from it.
const QString serverConfiguration = QStringLiteral("connection.plist");
// The limit is for each attempt, and start makes up to two, so a failing start can take about 30
// seconds.
constexpr auto startingTime = 15s;

QString filePath(const QString& name) {
    return QDir(LocalServer::folder()).filePath(name);
}

void saveState(const LocalServer::State& state) {
    // QSaveFile replaces the old file only on commit, so a failed write leaves the previous state
    // readable.
    QSaveFile file(filePath(stateFile));
    const QJsonObject object{{QStringLiteral("port"), int(state.port)},
                             {QStringLiteral("pid"), state.pid},
                             {QStringLiteral("shared"), state.shared}};
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        throw std::runtime_error(QStringLiteral("Plotboard could not save its server’s details: %1")
                                     .arg(file.errorString())
                                     .toStdString());
}

// Whether the process is the server the app started (and not a later one given its id).
bool isServerProcess(qint64 pid) {
#ifdef Q_OS_UNIX
    // Signal 0 delivers nothing and only tests that the process can be signalled. Ids of zero or
    // less must be refused first, because kill would take them as process groups.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
#endif
#ifdef Q_OS_LINUX
    // A process id can be reused after the server ends, so the command line must also name the
    // server.
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return command.open(QIODevice::ReadOnly) && command.readAll().contains("plotboard-server");
#else
    return pid > 0;
#endif
}

// Listening on port 0 makes the system pick a free port. The probe closes when the function
// returns, which releases the port for the server to bind.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, 0))
        throw std::runtime_error("This computer has no free port for the board’s server.");
    return probe.serverPort();
}

QString readKey() {
    return SupabaseConfiguration::loadFile(filePath(serverConfiguration)).anonKey;
}

} // namespace

QString LocalServer::folder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString root = QDir(data).filePath(QStringLiteral("plotboard"));
    const QString path = QDir(root).filePath(QStringLiteral("server"));
    // Permissions are set only when the folder is created; an existing folder keeps the ones it
    // has.
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(path);
        // The board, its keys and its log are the user's own.
        const auto ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QFile::setPermissions(root, ownerOnly);
        QFile::setPermissions(path, ownerOnly);
    }
    return path;
}

std::optional<LocalServer::State> LocalServer::state() {
    QFile file(filePath(stateFile));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Missing or malformed JSON yields an empty object, whose port reads as 0, so damage is
    // treated like having no saved state.
    const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
    const int port = object.value(QStringLiteral("port")).toInt();
    if (port <= 0 || port > 65535)
        return std::nullopt;
    // The id goes through a double because JSON numbers are doubles; whole numbers up to 2^53
    // survive that exactly.
    return State{quint16(port), qint64(object.value(QStringLiteral("pid")).toDouble()),
                 object.value(QStringLiteral("shared")).toBool()};
}

// A path from the environment is returned unchecked and wins over the other places. The result is
// empty when nothing is found, which start reports as not installed.
QString LocalServer::executable() {
    const QString named = qEnvironmentVariable("PLOTBOARD_SERVER");
    if (!named.isEmpty())
        return named;
    const QDir here(QCoreApplication::applicationDirPath());
    // Installed side by side, or the build tree's own.
    for (const QString& candidate : {here.filePath(QStringLiteral("plotboard-server")),
                                     here.filePath(QStringLiteral("../server/plotboard-server"))}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("plotboard-server"));
}

SupabaseConfiguration LocalServer::configuration(quint16 port, const QString& anonKey) {
    SupabaseConfiguration configuration;
    configuration.url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    configuration.anonKey = anonKey;
    return configuration;
}

bool LocalServer::serves(const SupabaseConfiguration& configuration) {
    const auto current = state();
    return current &&
           QUrl(configuration.url) == QUrl(LocalServer::configuration(current->port, {}).url);
}

// Blocks the calling thread for up to half a second when nothing answers.
bool LocalServer::isListening(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

std::optional<QUrl> LocalServer::networkAddress(quint16 port) {
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() ||
            address.isLinkLocal())
            continue;
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(address.toString());
        url.setPort(port);
        return url;
    }
    return std::nullopt;
}

QCoro::Task<SupabaseConfiguration> LocalServer::start(bool shared) {
    const QString program = executable();
    if (program.isEmpty())
        throw std::runtime_error("Plotboard’s server (plotboard-server) is not installed.");
    const std::optional<State> current = state();
    // The port and the process are both checked, since another program may hold the port or the
    // process may have ended. A change of sharing needs a new process, because it is set by launch
    // arguments.
    if (current && isListening(current->port) && isServerProcess(current->pid)) {
        if (current->shared == shared)
            co_return configuration(current->port, readKey());
        stop();
    }
    // Keeping the saved port keeps addresses and join codes already given out valid.
    quint16 port = current ? current->port : freePort();
    // The old port may have been taken meanwhile: then one free now.
    for (int attempt = 0; attempt < 2; ++attempt, port = freePort()) {
        // A port that still answers belongs to something else, so this attempt is used up and the
        // loop step picks a new port.
        if (isListening(port))
            continue;
        QStringList arguments{
            QStringLiteral("--db"),           filePath(QStringLiteral("board.db")),
            QStringLiteral("--port"),         QString::number(port),
            QStringLiteral("--write-config"), filePath(serverConfiguration)};
        if (shared) {
            const auto address = networkAddress(port);
            if (!address)
                throw std::runtime_error(
                    "This computer has no network address a colleague could reach.");
            arguments << QStringLiteral("--listen") << QStringLiteral("0.0.0.0")
                      << QStringLiteral("--public-url") << address->toString();
        }
        // The file's presence is the sign of readiness below, so a leftover one would end the wait
        // early and supply an old key.
        QFile::remove(filePath(serverConfiguration));
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setStandardOutputFile(filePath(QStringLiteral("server.log")), QIODevice::Append);
        process.setStandardErrorFile(filePath(QStringLiteral("server.log")), QIODevice::Append);
        qint64 pid = 0;
        if (!process.startDetached(&pid))
            throw std::runtime_error(QStringLiteral("Plotboard’s server could not start: %1")
                                         .arg(process.errorString())
                                         .toStdString());
        const auto deadline = std::chrono::steady_clock::now() + startingTime;
        // The wait also ends as soon as the process dies, without using up the full time.
        while (std::chrono::steady_clock::now() < deadline && isServerProcess(pid)) {
            if (QFileInfo::exists(filePath(serverConfiguration)) && isListening(port)) {
                // Saved only once the server answers, so a failed start leaves the earlier state
                // in place.
                saveState({port, pid, shared});
                co_return configuration(port, readKey());
            }
            // Suspending here lets the event loop run, so the window stays responsive during the
            // wait.
            co_await QCoro::sleepFor(100ms);
        }
#ifdef Q_OS_UNIX
        // A server that ran out of time is told to end before the next attempt opens the same
        // board.db.
        if (isServerProcess(pid))
            ::kill(pid_t(pid), SIGTERM);
#endif
    }
    throw std::runtime_error(QStringLiteral("Plotboard’s server did not start; its log is %1.")
                                 .arg(filePath(QStringLiteral("server.log")))
                                 .toStdString());
}

// Blocks the caller while it polls, with up to 200 pauses of 50 ms, or 10 seconds, plus the time
// of the port checks. The state file stays, which is how a following start finds the same port
// again.
void LocalServer::stop() {
    const std::optional<State> current = state();
    if (!current || !isServerProcess(current->pid))
        return;
#ifdef Q_OS_UNIX
    ::kill(pid_t(current->pid), SIGTERM);
#endif
    // Gone once its port is free again, so a new one can take it.
    for (int i = 0; i < 200 && (isServerProcess(current->pid) || isListening(current->port)); ++i)
        QThread::msleep(50);
}
