/*
 * Runs a headless Chromium as a child process and reads the DevTools port from its output. The
 * port is known only after start() returns true, and the destructor ends the browser through
 * stop(). The static functions that take a profile folder use the process table under /proc
 * instead of the object's state, so they also find browsers that this object did not start.
 */
#include "chromiumprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

ChromiumProcess::~ChromiumProcess() {
    stop();
}

// Takes the first of the names found on the PATH, in the order listed. An empty result makes
// start() fail with a message.
QString ChromiumProcess::executable() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QStringList ChromiumProcess::headlessArguments() {
    return {QStringLiteral("--headless=new"),
            QStringLiteral("--no-sandbox"),
            QStringLiteral("--disable-gpu"),
            QStringLiteral("--disable-quic"),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--disable-dev-shm-usage")};
}

qint64 ChromiumProcess::pid() const {
    return m_process ? m_process->processId() : 0;
}

// Compares whole arguments with the cleaned path, so a search for /tmp/p does not pick up a
// browser on /tmp/p2.
QList<qint64> ChromiumProcess::browsersUsing(const QString& profileFolder) {
    const QByteArray wanted = "--user-data-dir=" + QDir::cleanPath(profileFolder).toUtf8();
    QHash<qint64, qint64> parents; // pid -> parent pid, of processes on this profile
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // Entries that are not numbers are not processes, and a process may have ended since the
        // folder was listed.
        if (!numeric || !file.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates the arguments with NUL bytes. Chromium's helpers carry a --type=
        // argument, which the browser process itself lacks.
        const QList<QByteArray> arguments = file.readAll().split('\0');
        const bool helper = std::any_of(arguments.cbegin(), arguments.cend(),
                                        [](const auto& a) { return a.startsWith("--type="); });
        if (helper || !arguments.contains(wanted))
            continue;
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        // For "42 (a) b) S 7 ..." the last ')' is the one before " S"; skipping it and the space
        // leaves "S" as field 0 and the parent 7 as field 1. If the process ended before its stat
        // was read, the text is empty and gives a single field, which the size check drops. Z
        // marks a process that has ended but was not yet collected by its parent.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields.at(0) == "Z")
            continue;
        parents.insert(pid, fields.at(1).toLongLong());
    }
    // A browser forks before it starts a helper, and its wrapper script forks subshells: for a
    // moment the child carries the same command line. It is the same browser.
    QList<qint64> found;
    // With 100 -> 1 and 101 -> 100 in the map, 101 is dropped because its parent is there too, and
    // 100 is reported.
    for (auto it = parents.cbegin(); it != parents.cend(); ++it)
        if (!parents.contains(it.value()))
            found << it.key();
    // QHash has no fixed order; sorting gives the same list for the same processes.
    std::sort(found.begin(), found.end());
    return found;
}

QString ChromiumProcess::describe(const QList<qint64>& pids) {
    QStringList lines;
    for (const qint64 pid : pids) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray line = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // The number goes in first, so a percent sequence within the command line is not taken for
        // a placeholder.
        lines << QStringLiteral("%1: %2").arg(pid).arg(
            QString::fromUtf8(line).replace(u'\0', u' '));
    }
    return lines.join(u'\n');
}

// Sends SIGTERM, then looks again every 50 ms for up to 10 seconds.
void ChromiumProcess::stopBrowsersUsing(const QString& profileFolder) {
    for (const qint64 pid : browsersUsing(profileFolder))
        ::kill(pid_t(pid), SIGTERM);
    const QDeadlineTimer deadline(10000);
    while (!browsersUsing(profileFolder).isEmpty() && !deadline.hasExpired())
        QThread::msleep(50);
    // The list is read anew, so only processes still on the profile get SIGKILL.
    for (const qint64 pid : browsersUsing(profileFolder))
        ::kill(pid_t(pid), SIGKILL);
}

bool ChromiumProcess::start(const QUrl& url, const QString& profileFolder) {
    const QString program = executable();
    if (program.isEmpty()) {
        m_error = QStringLiteral("no Chromium on this machine");
        return false;
    }
    m_process = std::make_unique<QProcess>();
#ifdef Q_OS_LINUX
    // A test that is killed (a time-out) takes its browser with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    m_process->setProgram(program);
    // The endpoint line comes on standard error; merging the channels lets readAll() below see it.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // The + binds tighter than <<, so the option and its folder become one argument. Port 0 lets
    // the browser choose a free port, which is why it must be read back from the output.
    m_process->setArguments(headlessArguments()
                            << QStringLiteral("--user-data-dir=") +
                                   (profileFolder.isEmpty() ? m_profile.path() : profileFolder)
                            << QStringLiteral("--remote-debugging-address=127.0.0.1")
                            << QStringLiteral("--remote-debugging-port=0") << url.toString());
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        return false;
    }
    // It reports its endpoint on standard error.
    static const QRegularExpression listening(
        QStringLiteral("DevTools listening on ws://[^:]+:(\\d+)/"));
    QByteArray output;
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // False when the browser ends early as well as when the time is up; both lead to the error
        // below.
        if (!m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        // Output arrives in pieces, so it is collected and searched as a whole. The pattern needs
        // the slash after the digits: a piece that ends in ":345" does not match until the rest of
        // the number has come.
        output += m_process->readAll();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
    }
    // The end of the output is the likeliest to hold the reason. The process object is kept, so
    // stop() or the destructor still ends a browser that is running.
    m_error = QStringLiteral("Chromium did not report its DevTools port: ") +
              QString::fromUtf8(output.right(500));
    return false;
}

// Does nothing when there is no process, so it may be called repeatedly. port() keeps its last
// value afterwards.
void ChromiumProcess::stop() {
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000))
        m_process->kill();
    // Returns at once if the browser has already ended; after kill() it waits for the exit before
    // the QProcess is destroyed.
    m_process->waitForFinished(5000);
    m_process.reset();
}
