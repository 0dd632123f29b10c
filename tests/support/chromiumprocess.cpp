#include "chromiumprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

ChromiumProcess::~ChromiumProcess() {
    stop();
}

QString ChromiumProcess::executable() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

bool ChromiumProcess::start(const QUrl& url) {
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
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setArguments(
        {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
         QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
         QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
         QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
         QStringLiteral("--disable-dev-shm-usage"),
         QStringLiteral("--user-data-dir=") + m_profile.path(),
         QStringLiteral("--remote-debugging-address=127.0.0.1"),
         QStringLiteral("--remote-debugging-port=0"), url.toString()});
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
        if (!m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        output += m_process->readAll();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
    }
    m_error = QStringLiteral("Chromium did not report its DevTools port: ") +
              QString::fromUtf8(output.right(500));
    return false;
}

void ChromiumProcess::stop() {
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000))
        m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
}
