/*
 * Finds, starts and recognises a browser that runs on Plotboard's own profile folder. A running
 * one is found through the port file in that folder and accepted only when the endpoint reports
 * the same browser path. Starting launches a detached process and then polls until that check
 * succeeds and a page exists, the process ends or the deadline passes. Callers that ask during a
 * start share the process and deadline in launchUnderWay, which is cleared by whichever of them
 * sees the end first.
 */
#include "plotboardbrowser.h"

#include "clock.h"
#include "devtoolsactiveport.h"
#include "devtoolsbrowser.h"
#include "plotboarderror.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <csignal>

namespace {

// The start under way, shared by everyone who asks meanwhile.
struct Launch {
    qint64 pid = 0;
    // Counted from the launch, not from each caller: one who joins after 10 of the 30 seconds
    // waits at most about 20 more.
    QDeadlineTimer deadline;
};
std::optional<Launch> launchUnderWay;

QString chosenExecutable() {
    return QSettings().value(PlotboardBrowser::executableKey).toString().trimmed();
}

bool isRunning(qint64 pid) {
    // The started browser is not our child, so nothing of ours reaps it: a zombie has ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // The program name stands in parentheses and may itself contain spaces or ")", so the last
        // ")" is the one to look for. The state letter is two places on: in "4711 (chrome) S 1"
        // the ")" is at 12 and the S at 14.
        const qsizetype nameEnd = text.lastIndexOf(')');
        return nameEnd >= 0 && text.size() > nameEnd + 2 && text.at(nameEnd + 2) != 'Z';
    }
    // Reached when the stat file cannot be opened. Signal 0 delivers nothing and only checks that
    // the process can be signalled.
    return ::kill(pid_t(pid), 0) == 0;
}

PlotboardError didNotStart(const QString& reason) {
    return PlotboardError::appleScript(QStringLiteral("Plotboard’s browser did not start: ") +
                                       reason);
}

// Compares the pid because a waiter may finish late, when another caller has already begun a new
// launch that must stay recorded.
void endLaunch(qint64 pid) {
    if (launchUnderWay && launchUnderWay->pid == pid)
        launchUnderWay.reset();
}

qint64 launch() {
    const std::optional<QString> program = PlotboardBrowser::executable();
    if (!program)
        throw PlotboardError::appleScript(PlotboardBrowser::missingExecutableText());
    QProcess process;
    process.setProgram(*program);
    process.setArguments(PlotboardBrowser::arguments());
    // The browser outlives the app, so its standard streams are detached from the app's own.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw didNotStart(process.errorString());
    return pid;
}

} // namespace

QString PlotboardBrowser::profileFolder() {
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                               .filePath(QStringLiteral("browser-profile"));
    // Permissions are set only on a folder made here; an existing one keeps its own.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

std::optional<QString> PlotboardBrowser::executable() {
    const QString chosen = chosenExecutable();
    // A chosen program that cannot be used gives none rather than falling back to the list below,
    // so the user is told about the choice instead of getting another browser.
    if (!chosen.isEmpty()) {
        const QString path =
            chosen.contains(u'/') ? chosen : QStandardPaths::findExecutable(chosen);
        const QFileInfo info(path);
        if (!path.isEmpty() && info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
        return std::nullopt;
    }
    for (const char* name :
         {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return std::nullopt;
}

QString PlotboardBrowser::missingExecutableText() {
    const QString chosen = chosenExecutable();
    if (chosen.isEmpty())
        return notInstalled;
    return QStringLiteral("Plotboard can’t find the browser at %1.").arg(chosen);
}

QStringList PlotboardBrowser::arguments() {
    // Ours come last: for a switch given twice the browser takes the last.
    QStringList arguments = QProcess::splitCommand(qEnvironmentVariable(argumentsVariable));
    arguments << QStringLiteral("--user-data-dir=") + profileFolder()
              << QStringLiteral("--remote-debugging-port=0") << QStringLiteral("--no-first-run")
              << QStringLiteral("--no-default-browser-check");
    return arguments;
}

QCoro::Task<std::optional<quint16>> PlotboardBrowser::runningPort() {
    const std::optional<DevToolsActivePort> file = DevToolsActivePort::read(profileFolder());
    if (!file)
        co_return std::nullopt;
    // A browser that was killed leaves its file behind, and its port may be anyone's by now.
    const std::optional<QString> path = co_await DevToolsBrowser::browserPath(file->port);
    // An absent path differs from any string, so a port where nothing answers ends here too.
    if (path != file->browserPath)
        co_return std::nullopt;
    co_return file->port;
}

QCoro::Task<quint16> PlotboardBrowser::start() {
    const std::optional<quint16> running = co_await runningPort();
    if (running)
        co_return *running;
    // A new process is launched only if none is recorded, its time is up or it has ended. Nothing
    // suspends between this test and the assignment, so callers on the same thread cannot both
    // launch. When launch() throws, the old record stays and this test is made afresh next time.
    if (!launchUnderWay || launchUnderWay->deadline.hasExpired() || !isRunning(launchUnderWay->pid))
        launchUnderWay = Launch{launch(), QDeadlineTimer(startTimeoutMs)};
    // Copied because another waiter may clear or replace launchUnderWay while this one is
    // suspended.
    const Launch started = *launchUnderWay;

    for (;;) {
        co_await Clock::system()->sleep(startPollMs);
        const std::optional<quint16> port = co_await runningPort();
        if (port) {
            // The endpoint can answer before the first page exists, and callers need a page to act
            // on, so polling goes on until there is one.
            const bool ready = co_await DevToolsBrowser::hasPage(*port);
            if (ready) {
                endLaunch(started.pid);
                co_return *port;
            }
        }
        // Checked after the port, so a browser that is ready counts as started even if the
        // launched process itself has ended.
        if (!isRunning(started.pid)) {
            endLaunch(started.pid);
            throw didNotStart(QStringLiteral("it closed as it started."));
        }
        if (started.deadline.hasExpired()) {
            endLaunch(started.pid);
            throw didNotStart(
                QStringLiteral("it did not answer within %1 seconds.").arg(startTimeoutMs / 1000));
        }
    }
}
