#pragma once

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

// Reads and sets the link of Google Chrome's active tab. On macOS through the system's script
// runner. Elsewhere through the DevTools protocol, only on 127.0.0.1: of Plotboard's own browser
// (PlotboardBrowser) when it runs, else of a Chrome or Chromium the user started with
// --remote-debugging-port on a profile of their own (port from the preference
// "plotboard.chrome.debuggingPort", default 9222). Opening a link starts Plotboard's browser when
// neither answers. Failures are PlotboardError::appleScript with the browser's message, or
// invalidURL for a link that is not http(s) (reading) or https (opening).
class ChromeController {
public:
    static inline const QString osascript = QStringLiteral("/usr/bin/osascript");
    static inline const QString notControllable =
        QStringLiteral("Start Plotboard’s browser to share and jump to posts.");
    static inline const QString browserJustStarted =
        QStringLiteral("Plotboard’s browser is open now. Open the page there and send it again.");
    static inline const QString noWindow =
        QStringLiteral("Chrome has no open window. Open a Chrome window and try again.");
    static inline const QString portKey = QStringLiteral("plotboard.chrome.debuggingPort");
    static constexpr quint16 defaultPort = 9222;

    enum class WithoutBrowser { fail, start };

    // `start`: with no browser to read, Plotboard's is started and the read fails with
    // browserJustStarted, since a browser that has just opened shows no page worth reading yet.
    static QCoro::Task<QUrl> activeTabURL(WithoutBrowser without = WithoutBrowser::fail);
    static QCoro::Task<> navigateActiveTab(QUrl url);
    // Runs `source` with the script runner (`runner` is the runner's path: osascript, or a
    // stand-in in tests); returns its output trimmed.
    static QCoro::Task<QString> runAppleScript(QString source, QString runner = osascript);
    // Whether the browser answers at all (the DevTools endpoint, on this platform).
    static QCoro::Task<bool> isChromeRunning();
    // Whether Plotboard's browser can be started here (never on macOS).
    static bool canStartBrowser();
    // Starts Plotboard's browser unless a browser answers already.
    static QCoro::Task<> startBrowser();
    // What to tell the user when no browser answers.
    static QString unreachableNotice();

    // The two scripts, exactly as the runner receives them.
    static QString readingScript();
    static QString navigationScript(const QUrl& url);

    // The active tab's link as reported by the browser: http(s) with a host, else invalidURL.
    static QUrl usableTabURL(const QString& text);
    // The DevTools port of a browser started by hand.
    static quint16 debuggingPort();
    // The DevTools port to use: Plotboard's browser's, else the one started by hand; none when
    // neither answers.
    static QCoro::Task<std::optional<quint16>> controllablePort();
};
