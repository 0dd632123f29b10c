/*
 * Tests the browser bridge at two levels: script text and script runs are compared with exact
 * strings, while the DevTools path is driven against a Chromium process started for the test.
 * Script runs use small shell scripts written to a temporary folder, so each case chooses its own
 * output bytes, stderr and exit code. The DevTools tests pass their port through QSettings and
 * write it before their first call. Asynchronous calls are waited for with TestTask::await, and
 * failures come out as exceptions or as their text.
 */
#include "awaittask.h"
#include "boardlayout.h"
#include "chromecontroller.h"
#include "chromiumprocess.h"
#include "pageserver.h"
#include "plotboarderror.h"
#include "rawhttp.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The browser bridge: the scripts and their runner (with a stand-in for the system's script
// runner), and the DevTools path against a real headless Chromium.
class TestChromeController : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    // A stand-in runner: a shell script that does what the test says with its arguments.
    QString standIn(const QByteArray& body) {
        // The counter is static, so names run on as runner1, runner2 and so on across data rows,
        // and a later script does not overwrite an earlier one.
        static int count = 0;
        const QString path = m_folder.filePath(QStringLiteral("runner%1").arg(++count));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + body + "\n");
        // Closing flushes the bytes before anyone runs the file; Linux also refuses to execute a
        // file that is still open for writing.
        file.close();
        // A newly written file has no execute permission, and the runner is started as a program,
        // so the owner needs that bit. The first line written above then selects /bin/sh.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
        return path;
    }

    // Asks the DevTools HTTP endpoint for its list of targets. A body that is not a JSON array
    // gives an empty array, so a loop over the result then simply does nothing.
    QJsonArray targets(quint16 port) {
        QUrl url(QStringLiteral("http://127.0.0.1/"));
        url.setPort(port);
        return QJsonDocument::fromJson(RawHttp::send(url, "GET", "/json/list").body).array();
    }

private slots:
    // Runs before the test functions, and has to: setPath does not affect QSettings objects that
    // already exist, and the default QSettings constructor needs the organization name.
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("PlotboardTests"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path());
    }

    void scripts() {
        const QString reading = ChromeController::readingScript();
        const QStringList lines = reading.split(u'\n');
        // The script has no final line feed, which would show up here as an empty twelfth element.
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
        // Both scripts begin with the same nine lines of checks. They part at index 9, where one
        // returns the address and the other sets it and then activates, giving twelve lines
        // instead of eleven.
        QCOMPARE(nav.mid(0, 9), lines.mid(0, 9));
        // A raw quote would end the AppleScript string early, so the quoted x must appear as
        // %22x%22 and the backslash before y as %5C.
        QCOMPARE(
            nav[9],
            QStringLiteral(
                "    set URL of active tab of front window to \"https://e.com/a?q=%22x%22%5Cy\""));
        QCOMPARE(nav[10], QStringLiteral("    activate"));
        QCOMPARE(nav[11], QStringLiteral("end tell"));
        // What the URL keeps raw is escaped for the script's string.
        const QString raw =
            ChromeController::navigationScript(QUrl::fromEncoded("https://e.com/a\\b"));
        // Either form keeps the string intact: the backslash percent-encoded, or doubled as
        // AppleScript requires. A single raw backslash matches neither.
        QVERIFY(raw.split(u'\n')[9].contains(QStringLiteral("a%5Cb")) ||
                raw.split(u'\n')[9].contains(QStringLiteral("a\\\\b")));
    }

    void runner_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("result"); // "error: …" for a failure
        QTest::newRow("prints with a trailing line feed")
            << QByteArray("printf 'https://e.com/x\\n'") << "https://e.com/x";
        // If the first argument is not -e or the count is not 2, printf is skipped and the shell
        // exits with a nonzero status, so the outcome becomes an error text instead of the script.
        QTest::newRow("gets the script as -e and one argument")
            << QByteArray("[ \"$1\" = \"-e\" ] && [ $# -eq 2 ] && printf '%s' \"$2\"")
            << "the script";
        QTest::newRow("fails with a message")
            << QByteArray("echo 'execution error: Chrome has no open window. (-2700)' >&2; exit 1")
            << "error: execution error: Chrome has no open window. (-2700)";
        QTest::newRow("fails silently")
            << QByteArray("exit 3") << "error: Chrome could not be controlled.";
        // Bytes FF and FE are not valid UTF-8. After a successful exit they give an empty result,
        // while on stderr after a failure they give way to the fixed message, as if nothing had
        // been written.
        QTest::newRow("undecodable output") << QByteArray("printf '\\377\\376'") << "";
        QTest::newRow("undecodable error")
            << QByteArray("printf '\\377' >&2; exit 1") << "error: Chrome could not be controlled.";
    }

    void runner() {
        QFETCH(QByteArray, script);
        QFETCH(QString, result);
        QString outcome;
        // Success and failure are folded into one string so that a single data column can describe
        // both. An exception of another type is not caught here and fails the test.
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

    void chromiumNotRunning() {
        // No browser is expected on port 1. Reading and navigating must then fail with notRunning,
        // while isChromeRunning must answer false rather than throw.
        QSettings().setValue(ChromeController::portKey, 1);
        QCOMPARE(TestText::errorOf([] { TestTask::await(ChromeController::activeTabURL()); }),
                 ChromeController::notRunning);
        QCOMPARE(TestText::errorOf([] {
                     TestTask::await(ChromeController::navigateActiveTab(QUrl("https://e.com/")));
                 }),
                 ChromeController::notRunning);
        QVERIFY(!TestTask::await(ChromeController::isChromeRunning()));
        // An http link is refused before anything is asked.
        QCOMPARE(TestText::errorOf([] {
                     // The stored port still has no browser behind it, so getting this message
                     // instead of notRunning shows that the link is checked first.
                     TestTask::await(ChromeController::navigateActiveTab(QUrl("http://e.com/")));
                 }),
                 QStringLiteral("That post does not contain a valid HTTPS link."));
    }

    void realChromium() {
        // Declared before the browser and therefore destroyed after it, so the page stays served
        // for as long as the browser runs.
        PageServer pages;
        pages.setPage("/article", {200, "text/html", "<title>An article</title><p>Text.</p>", {}});
        ChromiumProcess chromium;
        QVERIFY2(chromium.start(pages.url("/article")), qPrintable(chromium.error()));
        // Replaces the port 1 that chromiumNotRunning stored.
        QSettings().setValue(ChromeController::portKey, chromium.port());
        QVERIFY(TestTask::await(ChromeController::isChromeRunning()));

        // The page may take a moment to become the tab's address.
        const auto activeText = [] {
            // Errors become text so that polling can go on: an exception leaving this lambda would
            // end the test on the first early attempt.
            try {
                return TestTask::await(ChromeController::activeTabURL()).toString();
            } catch (const std::exception& error) {
                return localizedDescription(error);
            }
        };
        QTRY_COMPARE_WITH_TIMEOUT(activeText(), pages.url("/article").toString(), 10000);

        // Navigation: a link with quotes and backslashes arrives intact. Nothing serves https
        // here, so the tab shows an error page, but its address is the link.
        const QUrl link = QUrl::fromEncoded("https://127.0.0.1:1/read?q=%22quoted%22&p=a%5Cb");
        // Navigation counts as successful although the page cannot load, so the call reports that
        // the address was handed over, not that a page arrived.
        QCOMPARE(
            TestText::errorOf([&] { TestTask::await(ChromeController::navigateActiveTab(link)); }),
            QStringLiteral("no error"));
        QTRY_COMPARE_WITH_TIMEOUT(activeText(), link.toString(), 10000);

        // No page open at all.
        for (const QJsonValue& target : targets(chromium.port())) {
            // The target list can hold other entries than tabs, so only those of type page are
            // closed, each by its id.
            if (target.toObject().value("type").toString() == u"page") {
                QUrl close(QStringLiteral("http://127.0.0.1/"));
                close.setPort(chromium.port());
                RawHttp::send(close, "GET",
                              "/json/close/" + target.toObject().value("id").toString().toUtf8());
            }
        }
        // Tabs close in their own time, hence the polling. The browser still answers on its port,
        // so the error has to be noWindow and not notRunning.
        QTRY_COMPARE_WITH_TIMEOUT(
            TestText::errorOf([] { TestTask::await(ChromeController::activeTabURL()); }),
            ChromeController::noWindow, 10000);
        // The stored port stays the same; only the process behind it goes away, which turns
        // noWindow into notRunning.
        chromium.stop();
        QCOMPARE(TestText::errorOf([] { TestTask::await(ChromeController::activeTabURL()); }),
                 ChromeController::notRunning);
    }
};

QTEST_GUILESS_MAIN(TestChromeController)
#include "tst_chromecontroller.moc"
