/*
 * Reads and changes the address of the browser's active tab. On macOS it builds an AppleScript for
 * Google Chrome and runs it in a child process; elsewhere it drives a browser through its DevTools
 * port. There, controllablePort comes first in each operation that needs the browser, and prefers
 * the app's own browser to the port from the settings. An address read from a tab may be http or
 * https, while navigation takes https alone. No port is remembered between calls, so a browser
 * that was closed or opened meanwhile is noticed.
 */
#include "chromecontroller.h"

#include "devtoolsbrowser.h"
#include "plotboardbrowser.h"
#include "plotboarderror.h"

#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QStringDecoder>
#include <qcoro/qcoroprocess.h>

namespace {

QString decodeTrimmed(const QByteArray& bytes) {
    // QString::fromUtf8 would put replacement characters in place of broken bytes; the decoder
    // reports them, so that half-readable output is not taken for an address or a message.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return {}; // undecodable output counts as none
    return text.trimmed();
}

// The common head of both scripts. It leaves the tell block open, so each caller must add its own
// lines and the closing end tell. The running check stands before the block because tell would
// otherwise launch Chrome.
QStringList readingLines() {
    return {
        QStringLiteral("if application \"Google Chrome\" is not running then"),
        QStringLiteral("    error \"Google Chrome is not running. Open Chrome and try again.\""),
        QStringLiteral("end if"),
        QString(),
        QStringLiteral("tell application \"Google Chrome\""),
        QStringLiteral("    if (count of windows) is 0 then"),
        QStringLiteral(
            "        error \"Chrome has no open window. Open a Chrome window and try again.\""),
        QStringLiteral("    end if"),
        QString()};
}

} // namespace

QString ChromeController::readingScript() {
    QStringList lines = readingLines();
    lines << QStringLiteral("    return URL of active tab of front window")
          << QStringLiteral("end tell");
    return lines.join(u'\n');
}

QString ChromeController::navigationScript(const QUrl& url) {
    QString escaped = url.toString(QUrl::FullyEncoded);
    // Backslashes must be doubled first. The other way round, the backslash put before a quote
    // would itself be doubled, and the quote would end the AppleScript text early.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    QStringList lines = readingLines();
    // Only one arg call may follow the template: a second would take a %20 in the inserted address
    // for a place marker.
    lines << QStringLiteral("    set URL of active tab of front window to \"%1\"").arg(escaped)
          << QStringLiteral("    activate") << QStringLiteral("end tell");
    return lines.join(u'\n');
}

QUrl ChromeController::usableTabURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An empty text, a file: page and a chrome: page all end here as an invalid address.
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty())
        throw PlotboardError::invalidURL();
    return url;
}

quint16 ChromeController::debuggingPort() {
    bool ok = false;
    const uint port = QSettings().value(portKey, defaultPort).toUInt(&ok);
    // The range is checked before the cast, which would cut 70000 down to 4464. Such a value, 0 or
    // a text that is no number gives the default port.
    return ok && port > 0 && port < 65536 ? quint16(port) : defaultPort;
}

QCoro::Task<QString> ChromeController::runAppleScript(QString source, QString runner) {
    QProcess process;
    process.setProgram(runner);
    // The script is handed over as one argument without a shell, so its quotes and line breaks
    // need no further escaping.
    process.setArguments({QStringLiteral("-e"), source});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const bool started = co_await qCoro(process).start();
    if (!started)
        throw PlotboardError::appleScript(process.errorString());
    // -1 lifts the time limit, so a script is not cut off while macOS asks the user for permission
    // to control Chrome.
    co_await qCoro(process).waitForFinished(std::chrono::milliseconds(-1));
    // Both are checked, as the exit code means nothing after a crash.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        co_return decodeTrimmed(process.readAllStandardOutput());
    QString message = decodeTrimmed(process.readAllStandardError());
    if (message.isEmpty())
        message = QStringLiteral("Chrome could not be controlled.");
    throw PlotboardError::appleScript(message);
}

// The port from the settings is returned only if something answers on it. An empty result means
// that no browser was reached; it is not an error, and each caller decides what follows.
QCoro::Task<std::optional<quint16>> ChromeController::controllablePort() {
    const std::optional<quint16> own = co_await PlotboardBrowser::runningPort();
    if (own)
        co_return own;
    const quint16 port = debuggingPort();
    const bool answering = co_await DevToolsBrowser::isAnswering(port);
    if (answering)
        co_return port;
    co_return std::nullopt;
}

QCoro::Task<QUrl> ChromeController::activeTabURL(WithoutBrowser without) {
#ifdef Q_OS_MACOS
    Q_UNUSED(without);
    const QString output = co_await runAppleScript(readingScript());
    co_return usableTabURL(output);
#else
    const std::optional<quint16> port = co_await controllablePort();
    if (!port) {
        if (without == WithoutBrowser::fail)
            throw PlotboardError::appleScript(notControllable);
        // A browser that was just started has no page worth sharing yet, so this throws even when
        // the start succeeds, and the caller has to ask again.
        co_await PlotboardBrowser::start();
        throw PlotboardError::appleScript(browserJustStarted);
    }
    const DevToolsBrowser::Page page = co_await DevToolsBrowser::activePage(*port);
    co_return usableTabURL(page.url);
#endif
}

QCoro::Task<> ChromeController::navigateActiveTab(QUrl url) {
    // Checked before a port is looked for, so a refused address never starts a browser. QUrl gives
    // the scheme in lower case, so the plain comparison is enough.
    if (url.scheme() != u"https" || url.host().isEmpty())
        throw PlotboardError::invalidURL();
#ifdef Q_OS_MACOS
    co_await runAppleScript(navigationScript(url));
#else
    std::optional<quint16> port = co_await controllablePort();
    // Unlike activeTabURL, this goes on with a newly started browser, since it needs no page that
    // is already open.
    if (!port)
        port = co_await PlotboardBrowser::start();
    co_await DevToolsBrowser::navigate(*port, url);
#endif
}

QCoro::Task<bool> ChromeController::isChromeRunning() {
#ifdef Q_OS_MACOS
    // The application list is asked by the script itself; a failing read says so.
    co_return true;
#else
    const std::optional<quint16> port = co_await controllablePort();
    co_return port.has_value();
#endif
}

bool ChromeController::canStartBrowser() {
#ifdef Q_OS_MACOS
    return false;
#else
    return PlotboardBrowser::executable().has_value();
#endif
}

QCoro::Task<> ChromeController::startBrowser() {
#ifndef Q_OS_MACOS
    // A browser that can already be reached is left alone, so calling this again does not start a
    // second one.
    const std::optional<quint16> port = co_await controllablePort();
    if (!port)
        co_await PlotboardBrowser::start();
#endif
    co_return;
}

QString ChromeController::unreachableNotice() {
#ifdef Q_OS_MACOS
    return QStringLiteral("Open Chrome to share your latest X post.");
#else
    // With an executable found, the user is told that the browser cannot be controlled; without
    // one, that it is missing.
    return canStartBrowser() ? notControllable : PlotboardBrowser::missingExecutableText();
#endif
}
