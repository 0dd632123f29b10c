#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A real headless Chromium for a test: a temporary profile, kept off the network, with its
// DevTools endpoint on a free port of 127.0.0.1.
class ChromiumProcess {
public:
    ~ChromiumProcess();

    // Starts it with `url` open; false (with the reason in error()) when it does not come up.
    bool start(const QUrl& url = QUrl(QStringLiteral("about:blank")));
    void stop();
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

    static QString executable();

private:
    QTemporaryDir m_profile;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};
