#pragma once

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

// Reads and sets the link of Google Chrome's active tab. On macOS through the system's script
// runner; elsewhere through the DevTools protocol of a Chrome or Chromium started with
// --remote-debugging-port (port from the preference "plotboard.chrome.debuggingPort", default
// 9222; only 127.0.0.1 is contacted). Failures are PlotboardError::appleScript with the browser's
// message, or invalidURL for a link that is not http(s) (reading) or https (opening).
class ChromeController {
public:
    static inline const QString osascript = QStringLiteral("/usr/bin/osascript");
    static inline const QString notRunning =
        QStringLiteral("Google Chrome is not running. Open Chrome and try again.");
    static inline const QString noWindow =
        QStringLiteral("Chrome has no open window. Open a Chrome window and try again.");
    static inline const QString portKey = QStringLiteral("plotboard.chrome.debuggingPort");
    static constexpr quint16 defaultPort = 9222;

    static QCoro::Task<QUrl> activeTabURL();
    static QCoro::Task<> navigateActiveTab(QUrl url);
    // Runs `source` with the script runner (`runner` is the runner's path: osascript, or a
    // stand-in in tests); returns its output trimmed.
    static QCoro::Task<QString> runAppleScript(QString source, QString runner = osascript);
    // Whether the browser answers at all (the DevTools endpoint, on this platform).
    static QCoro::Task<bool> isChromeRunning();

    // The two scripts, exactly as the runner receives them.
    static QString readingScript();
    static QString navigationScript(const QUrl& url);

    // The active tab's link as reported by the browser: http(s) with a host, else invalidURL.
    static QUrl usableTabURL(const QString& text);
    // The DevTools port this copy uses.
    static quint16 debuggingPort();
};
