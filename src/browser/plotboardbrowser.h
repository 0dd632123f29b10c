#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// The browser Plotboard starts and controls itself on Linux: Chrome or Chromium with a profile
// folder of its own, since Chrome 136 ignores --remote-debugging-port for the everyday profile.
// It listens on a port it picks (--remote-debugging-port=0, on 127.0.0.1) and writes that port
// into the profile folder, where every copy of the app finds it. It is started detached: it
// stays open when the app quits, and the next copy of the app controls it again. (The pipe
// transport would not survive that: the browser closes when its pipe does.)
class PlotboardBrowser {
public:
    // The program to start, a path or a name on the PATH; unset: the first installed of
    // google-chrome, google-chrome-stable, chromium, chromium-browser.
    static inline const QString executableKey = QStringLiteral("plotboard.chrome.executable");
    // Extra launch arguments, split as a shell would; tests use it to start it headless.
    static constexpr const char* argumentsVariable = "PLOTBOARD_BROWSER_ARGUMENTS";
    static constexpr qint64 startTimeoutMs = 30000;
    static constexpr qint64 startPollMs = 100;

    static inline const QString notInstalled =
        QStringLiteral("Install Google Chrome or Chromium to share and jump to posts.");

    // <the user's data folder>/browser-profile, made (owner only) when missing.
    static QString profileFolder();
    static std::optional<QString> executable();
    // Why executable() found nothing, for the user.
    static QString missingExecutableText();
    // Everything after the program: the extra arguments, then the profile and the endpoint.
    static QStringList arguments();

    // The port of the running Plotboard browser, as its profile folder names it and its endpoint
    // confirms; none when it is not running.
    static QCoro::Task<std::optional<quint16>> runningPort();
    // Starts it unless it runs (a start under way is waited for, not repeated) and returns its
    // port once it shows a page. Throws PlotboardError::appleScript saying what went wrong.
    static QCoro::Task<quint16> start();
};
