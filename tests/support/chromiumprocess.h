#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A real headless Chromium for a test: a temporary profile (or the one given), kept off the
// network, with its DevTools endpoint on a free port of 127.0.0.1.
class ChromiumProcess {
public:
    ~ChromiumProcess();

    // Starts it with `url` open; false (with the reason in error()) when it does not come up.
    bool start(const QUrl& url = QUrl(QStringLiteral("about:blank")),
               const QString& profileFolder = {});
    void stop();
    quint16 port() const { return m_port; }
    qint64 pid() const;
    QString error() const { return m_error; }

    static QString executable();
    // What it needs to run on a machine without a display, as root, off the network.
    static QStringList headlessArguments();
    // Browser processes (not their helpers) running on this profile folder.
    static QList<qint64> browsersUsing(const QString& profileFolder);
    // Their command lines, one a line, for a failure message.
    static QString describe(const QList<qint64>& pids);
    // Ends them, as a person closing the browser does, and waits until they are gone.
    static void stopBrowsersUsing(const QString& profileFolder);

private:
    QTemporaryDir m_profile;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};
