#include "awaittask.h"
#include "boardlayout.h"
#include "browsertab.h"
#include "chromecontroller.h"
#include "chromiumprocess.h"
#include "devtoolsactiveport.h"
#include "pageserver.h"
#include "plotboardbrowser.h"
#include "plotboarderror.h"
#include "rawhttp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The browser bridge: the scripts and their runner (with a stand-in for the system's script
// runner), and the DevTools path against a real headless Chromium: one started by hand on a
// profile of its own, and Plotboard's own browser, which the bridge starts.
class TestChromeController : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_profile;

    // A stand-in runner: a shell script that does what the test says with its arguments.
    QString standIn(const QByteArray& body) {
        static int count = 0;
        const QString path = m_folder.filePath(QStringLiteral("runner%1").arg(++count));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        return path;
    }

    QJsonArray targets(quint16 port) {
        QUrl url(QStringLiteral("http://127.0.0.1/"));
        url.setPort(port);
        return QJsonDocument::fromJson(RawHttp::send(url, "GET", "/json/list").body).array();
    }

    // The text of what a bridge call throws, "no error" when it succeeds.
    template <typename T>
    static QString failureOf(QCoro::Task<T> task) {
        return TestText::errorOf([&] { TestTask::await(std::move(task)); });
    }

    void useBrowser(const QString& executable) {
        QSettings().setValue(PlotboardBrowser::executableKey, executable);
    }

private slots:
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("PlotboardTests"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path());
        qputenv("XDG_DATA_HOME", m_folder.filePath(QStringLiteral("data")).toUtf8());
        qputenv(PlotboardBrowser::argumentsVariable,
                ChromiumProcess::headlessArguments().join(u' ').toUtf8());
        m_profile = PlotboardBrowser::profileFolder();
        QVERIFY(m_profile.startsWith(m_folder.path()));
        // Only its owner may look inside: it holds the host's signed-in X session.
        QCOMPARE(QFileInfo(m_profile).permissions() &
                     ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void cleanupTestCase() { ChromiumProcess::stopBrowsersUsing(m_profile); }

    void scripts() {
        const QString reading = ChromeController::readingScript();
        const QStringList lines = reading.split(u'\n');
        QCOMPARE(lines.size(), 11);
        QCOMPARE(lines[0], QStringLiteral("if application \"Google Chrome\" is not running then"));
        QCOMPARE(lines[1],
                 QStringLiteral(
                     "    error \"Google Chrome is not running. Open Chrome and try again.\""));
        QCOMPARE(lines[3], QString());
        QCOMPARE(lines[6], QStringLiteral("        error \"Chrome has no open window. Open a "
                                          "Chrome window and try again.\""));
        QCOMPARE(lines[9], QStringLiteral("    return URL of active tab of front window"));
        QCOMPARE(lines[10], QStringLiteral("end tell"));
        QVERIFY(!reading.endsWith(u'\n'));

        const QString navigation =
            ChromeController::navigationScript(QUrl("https://e.com/a?q=\"x\"\\y"));
        const QStringList nav = navigation.split(u'\n');
        QCOMPARE(nav.size(), 12);
        QCOMPARE(nav.mid(0, 9), lines.mid(0, 9));
        QCOMPARE(
            nav[9],
            QStringLiteral(
                "    set URL of active tab of front window to \"https://e.com/a?q=%22x%22%5Cy\""));
        QCOMPARE(nav[10], QStringLiteral("    activate"));
        QCOMPARE(nav[11], QStringLiteral("end tell"));
        // What the URL keeps raw is escaped for the script's string.
        const QString raw =
            ChromeController::navigationScript(QUrl::fromEncoded("https://e.com/a\\b"));
        QVERIFY(raw.split(u'\n')[9].contains(QStringLiteral("a%5Cb")) ||
                raw.split(u'\n')[9].contains(QStringLiteral("a\\\\b")));
    }

    void runner_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("result"); // "error: …" for a failure
        QTest::newRow("prints with a trailing line feed")
            << QByteArray("printf 'https://e.com/x\\n'") << "https://e.com/x";
        QTest::newRow("gets the script as -e and one argument")
            << QByteArray("[ \"$1\" = \"-e\" ] && [ $# -eq 2 ] && printf '%s' \"$2\"")
            << "the script";
        QTest::newRow("fails with a message")
            << QByteArray("echo 'execution error: Chrome has no open window. (-2700)' >&2; exit 1")
            << "error: execution error: Chrome has no open window. (-2700)";
        QTest::newRow("fails silently")
            << QByteArray("exit 3") << "error: Chrome could not be controlled.";
        QTest::newRow("undecodable output") << QByteArray("printf '\\377\\376'") << "";
        QTest::newRow("undecodable error")
            << QByteArray("printf '\\377' >&2; exit 1") << "error: Chrome could not be controlled.";
    }

    void runner() {
        QFETCH(QByteArray, script);
        QFETCH(QString, result);
        QString outcome;
        try {
            outcome = TestTask::await(
                ChromeController::runAppleScript(QStringLiteral("the script"), standIn(script)));
        } catch (const PlotboardError& error) {
            QCOMPARE(error.kind(), PlotboardError::Kind::appleScript);
            outcome = QStringLiteral("error: ") + error.errorDescription();
        }
        QCOMPARE(outcome, result);
    }

    void runnerThatCannotStart() {
        QVERIFY_THROWS_EXCEPTION(PlotboardError, TestTask::await(ChromeController::runAppleScript(
                                                     "x", m_folder.filePath("no-such-runner"))));
    }

    void tabLinks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("usable");
        QTest::newRow("https") << "https://x.com/a/status/1" << true;
        QTest::newRow("http") << "http://example.com/" << true;
        QTest::newRow("capital scheme") << "HTTPS://example.com/" << true;
        QTest::newRow("new tab") << "chrome://newtab/" << false;
        QTest::newRow("blank") << "about:blank" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("empty") << "" << false;
    }

    void tabLinks() {
        QFETCH(QString, text);
        QFETCH(bool, usable);
        if (usable)
            QCOMPARE(ChromeController::usableTabURL(text).toString(), QUrl(text).toString());
        else
            QVERIFY_THROWS_EXCEPTION(PlotboardError, ChromeController::usableTabURL(text));
    }

    // Nothing answers and nothing can be started: each operation says what to do.
    void noBrowserToStart_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("path"); // the PATH; "" keeps it
        QTest::addColumn<QString>("text");
        const QString empty = m_folder.filePath(QStringLiteral("empty-bin"));
        QDir().mkpath(empty);
        const QString missing = m_folder.filePath(QStringLiteral("no-browser"));
        QTest::newRow("none installed")
            << QString() << empty
            << QStringLiteral("Install Google Chrome or Chromium to share and jump to posts.");
        QTest::newRow("the chosen one is missing")
            << missing << QString()
            << QStringLiteral("Plotboard can’t find the browser at %1.").arg(missing);
        QTest::newRow("the chosen name is not on the PATH")
            << QStringLiteral("no-such-browser") << QString()
            << QStringLiteral("Plotboard can’t find the browser at no-such-browser.");
        QTest::newRow("the chosen one is a folder")
            << empty << QString()
            << QStringLiteral("Plotboard can’t find the browser at %1.").arg(empty);
    }

    void noBrowserToStart() {
        QFETCH(QString, executable);
        QFETCH(QString, path);
        QFETCH(QString, text);
        const QByteArray oldPath = qgetenv("PATH");
        if (!path.isEmpty())
            qputenv("PATH", path.toUtf8());
        useBrowser(executable);
        QSettings().setValue(ChromeController::portKey, 1);

        QVERIFY(!ChromeController::canStartBrowser());
        QCOMPARE(ChromeController::unreachableNotice(), text);
        QVERIFY(!TestTask::await(ChromeController::isChromeRunning()));
        QCOMPARE(failureOf(ChromeController::activeTabURL()), ChromeController::notControllable);
        QCOMPARE(failureOf(ChromeController::activeTabURL(ChromeController::WithoutBrowser::start)),
                 text);
        QCOMPARE(failureOf(ChromeController::navigateActiveTab(QUrl("https://e.com/"))), text);
        QCOMPARE(failureOf(ChromeController::startBrowser()), text);
        // An http link is refused before anything is asked.
        QCOMPARE(failureOf(ChromeController::navigateActiveTab(QUrl("http://e.com/"))),
                 QStringLiteral("That post does not contain a valid HTTPS link."));
        qputenv("PATH", oldPath);
    }

    // A program that ends at once, or never opens its endpoint, is reported as such.
    void browserThatDoesNotStart_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("text");
        QTest::newRow("closes at once")
            << QByteArray("exit 1")
            << QStringLiteral("Plotboard’s browser did not start: it closed as it started.");
        QTest::newRow("closes before answering")
            << QByteArray("sleep 1")
            << QStringLiteral("Plotboard’s browser did not start: it closed as it started.");
    }

    void browserThatDoesNotStart() {
        QFETCH(QByteArray, script);
        QFETCH(QString, text);
        useBrowser(standIn(script));
        QSettings().setValue(ChromeController::portKey, 1);
        QVERIFY(ChromeController::canStartBrowser());
        QCOMPARE(ChromeController::unreachableNotice(), ChromeController::notControllable);
        QCOMPARE(failureOf(ChromeController::navigateActiveTab(QUrl("https://e.com/"))), text);
    }

    void activePortFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("port"); // 0: not usable
        QTest::addColumn<QString>("path");
        const QString path =
            QStringLiteral("/devtools/browser/1f0e5c2a-77d4-4c1b-9a53-0e6c1ad0b6aa");
        QTest::newRow("as the browser writes it") << ("41203\n" + path.toUtf8()) << 41203 << path;
        QTest::newRow("with line ends") << ("41203\r\n" + path.toUtf8() + "\r\n") << 41203 << path;
        QTest::newRow("port only") << QByteArray("41203\n") << 0 << QString();
        QTest::newRow("no browser path")
            << QByteArray("41203\n/devtools/browser/") << 0 << QString();
        QTest::newRow("a page, not the browser")
            << QByteArray("41203\n/devtools/page/ABC") << 0 << QString();
        QTest::newRow("port 0") << ("0\n" + path.toUtf8()) << 0 << QString();
        QTest::newRow("port too large") << ("65536\n" + path.toUtf8()) << 0 << QString();
        QTest::newRow("not a number") << ("port\n" + path.toUtf8()) << 0 << QString();
        QTest::newRow("empty") << QByteArray() << 0 << QString();
    }

    void activePortFiles() {
        QFETCH(QByteArray, content);
        QFETCH(int, port);
        QFETCH(QString, path);
        const std::optional<DevToolsActivePort> parsed = DevToolsActivePort::parse(content);
        QCOMPARE(parsed.has_value(), port != 0);
        if (parsed)
            QCOMPARE(*parsed, (DevToolsActivePort{quint16(port), path}));
    }

    // A port file that is not this user's own is not followed.
    void portFileOfAnotherUser() {
        QTemporaryDir folder;
        QFile file(QDir(folder.path()).filePath(DevToolsActivePort::fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("41203\n/devtools/browser/1f0e5c2a");
        file.close();
        QVERIFY(DevToolsActivePort::read(folder.path()));
        if (::chown(QFile::encodeName(file.fileName()).constData(), 65534, 65534) != 0)
            QSKIP("only root can give a file away");
        QVERIFY(!DevToolsActivePort::read(folder.path()));
    }

    // A browser the user started by hand on a profile of their own, with its endpoint on the
    // preference's port, is used; Plotboard's own is not started although it could be.
    void browserStartedByHand() {
        PageServer pages;
        pages.setPage("/article", {200, "text/html", "<title>An article</title><p>Text.</p>", {}});
        ChromiumProcess chromium;
        QVERIFY2(chromium.start(pages.url("/article")), qPrintable(chromium.error()));
        useBrowser(ChromiumProcess::executable());
        QSettings().setValue(ChromeController::portKey, chromium.port());
        QVERIFY(TestTask::await(ChromeController::isChromeRunning()));

        // The page may take a moment to become the tab's address.
        QTRY_COMPARE_WITH_TIMEOUT(BrowserTab::address(), pages.url("/article").toString(), 10000);

        // Navigation: a link with quotes and backslashes arrives intact. Nothing serves https
        // here, so the tab shows an error page, but its address is the link.
        const QUrl link = QUrl::fromEncoded("https://127.0.0.1:1/read?q=%22quoted%22&p=a%5Cb");
        QCOMPARE(failureOf(ChromeController::navigateActiveTab(link)), QStringLiteral("no error"));
        QVERIFY2(BrowserTab::reaches(link.toString()), qPrintable(BrowserTab::address()));
        QCOMPARE(failureOf(ChromeController::startBrowser()), QStringLiteral("no error"));
        QCOMPARE(ChromiumProcess::browsersUsing(m_profile), QList<qint64>());
        QVERIFY(!QFile::exists(QDir(m_profile).filePath(DevToolsActivePort::fileName)));

        // No page open at all.
        for (const QJsonValue& target : targets(chromium.port())) {
            if (target.toObject().value("type").toString() == u"page") {
                QUrl close(QStringLiteral("http://127.0.0.1/"));
                close.setPort(chromium.port());
                RawHttp::send(close, "GET",
                              "/json/close/" + target.toObject().value("id").toString().toUtf8());
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(BrowserTab::address(), ChromeController::noWindow, 10000);
        chromium.stop();
        QCOMPARE(BrowserTab::address(), ChromeController::notControllable);
        QVERIFY(!TestTask::await(ChromeController::isChromeRunning()));
    }

    // No browser answers: Plotboard's own is started on its profile folder, and the port is read
    // from there. Closed, it is noticed, and it starts again.
    void startsItsOwnBrowser() {
        useBrowser(ChromiumProcess::executable());
        QSettings().setValue(ChromeController::portKey, 1);
        QVERIFY(ChromeController::canStartBrowser());
        QCOMPARE(ChromeController::unreachableNotice(), ChromeController::notControllable);

        // Reading alone starts nothing; sending the current tab starts it, but it has no page
        // to send yet.
        QCOMPARE(BrowserTab::address(), ChromeController::notControllable);
        QCOMPARE(ChromiumProcess::browsersUsing(m_profile), QList<qint64>());
        QCOMPARE(failureOf(ChromeController::activeTabURL(ChromeController::WithoutBrowser::start)),
                 ChromeController::browserJustStarted);
        const QList<qint64> first = ChromiumProcess::browsersUsing(m_profile);
        QCOMPARE(first.size(), 1);
        const std::optional<DevToolsActivePort> file = DevToolsActivePort::read(m_profile);
        QVERIFY(file);
        QCOMPARE(TestTask::await(ChromeController::controllablePort()),
                 std::optional<quint16>(file->port));
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(first.first()));
        QVERIFY(commandLine.open(QIODevice::ReadOnly));
        QVERIFY(commandLine.readAll().split('\0').contains("--remote-debugging-port=0"));

        // It is used, and asked again, it is not started twice.
        const QUrl link("https://127.0.0.1:1/first");
        QCOMPARE(failureOf(ChromeController::navigateActiveTab(link)), QStringLiteral("no error"));
        QVERIFY2(BrowserTab::reaches(link.toString()), qPrintable(BrowserTab::address()));
        QCOMPARE(failureOf(ChromeController::startBrowser()), QStringLiteral("no error"));
        QCOMPARE(ChromiumProcess::browsersUsing(m_profile), first);

        // Closed: noticed, whatever port file it left behind.
        ChromiumProcess::stopBrowsersUsing(m_profile);
        QVERIFY(!TestTask::await(ChromeController::isChromeRunning()));
        QCOMPARE(BrowserTab::address(), ChromeController::notControllable);

        // Started again from two places at once (the tracking loop and a click): one browser.
        auto one = ChromeController::startBrowser();
        auto other = ChromeController::navigateActiveTab(QUrl("https://127.0.0.1:1/second"));
        QCOMPARE(failureOf(std::move(one)), QStringLiteral("no error"));
        QCOMPARE(failureOf(std::move(other)), QStringLiteral("no error"));
        const QList<qint64> second = ChromiumProcess::browsersUsing(m_profile);
        QCOMPARE(second.size(), 1);
        QVERIFY(second != first);
        QVERIFY(DevToolsActivePort::read(m_profile)->browserPath != file->browserPath);
        QVERIFY2(BrowserTab::reaches(QStringLiteral("https://127.0.0.1:1/second")),
                 qPrintable(BrowserTab::address()));
        ChromiumProcess::stopBrowsersUsing(m_profile);
    }

    // Another copy of the app started the browser earlier (here: the test, on the same profile
    // folder): this copy finds it and starts no other.
    void anotherCopyFindsTheRunningBrowser() {
        useBrowser(ChromiumProcess::executable());
        QSettings().setValue(ChromeController::portKey, 1);
        ChromiumProcess earlier;
        QVERIFY2(earlier.start(QUrl("about:blank"), m_profile), qPrintable(earlier.error()));
        // It reports its port a moment before it has written it down.
        QTRY_COMPARE_WITH_TIMEOUT(TestTask::await(ChromeController::controllablePort()),
                                  std::optional<quint16>(earlier.port()), 10000);
        const QUrl link("https://127.0.0.1:1/found");
        QCOMPARE(failureOf(ChromeController::navigateActiveTab(link)), QStringLiteral("no error"));
        QVERIFY2(BrowserTab::reaches(link.toString()), qPrintable(BrowserTab::address()));
        QCOMPARE(failureOf(ChromeController::startBrowser()), QStringLiteral("no error"));
        QCOMPARE(ChromiumProcess::browsersUsing(m_profile), QList<qint64>{earlier.pid()});
    }
};

QTEST_GUILESS_MAIN(TestChromeController)
#include "tst_chromecontroller.moc"
