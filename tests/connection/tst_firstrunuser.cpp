/*
 * Drives a real copy of the app by clicks and keys, then checks the outcome in its model, in the
 * configuration file it saves and in what the server answers over REST. Qt Test runs the slots in
 * the order they are declared, and they build on each other: the empty board opened on this
 * computer and the link added to it are what the later slots reopen, share and finally leave. That
 * state lives in the driver, in the configuration file and in the local server, so a slot can't be
 * moved ahead of the one that prepares it.
 */
#include "appdriver.h"
#include "appmodel.h"
#include "connectionsetup.h"
#include "joincode.h"
#include "localserver.h"
#include "pageserver.h"
#include "rawhttp.h"
#include "supabaseconfiguration.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// A fresh install, set up as a crew member does: the sidebar offers where the board lives,
// "On this computer" starts a server of the app's own and opens the empty board, a link added
// there is kept across restarts (and a stopped server is started again), sharing gives a join
// code that another copy joins with, and Settings can choose another board. Nothing is saved
// before a choice has been tried.
class TestFirstRunUser : public QObject {
    Q_OBJECT

    PageServer m_pages;
    // The lambda is called on the spot, because the options must be set before the driver is
    // constructed. With no configuration there is no board to wait for at the start, so that wait
    // is turned off too.
    AppDriver m_app{[] {
        AppDriver::Options options;
        options.configured = false;
        options.waitForBoard = false;
        return options;
    }()};
    QString m_link;

    // Empty both when the label doesn't exist and when it is hidden, so text left in a hidden
    // label doesn't count as a problem.
    QString problem() {
        QQuickItem* label = m_app.find(QStringLiteral("connectionProblem"));
        return label && m_app.isShown(label) ? label->property("text").toString() : QString();
    }

    bool firstRunShown() {
        QQuickItem* view = m_app.find(QStringLiteral("firstRunView"));
        return view && m_app.isShown(view);
    }

    // A list that is visible while the choices are still up doesn't count as the board.
    bool boardShown() {
        QQuickItem* list = m_app.find(QStringLiteral("postList"));
        return !firstRunShown() && list && m_app.isShown(list);
    }

    // A missing file gives nullopt, which is how the tests prove that nothing was written. The
    // path is asked for on each call, so the answer follows setConfigurationPath().
    std::optional<SupabaseConfiguration> saved() {
        if (!QFileInfo::exists(m_app.configurationPath()))
            return std::nullopt;
        return SupabaseConfiguration::loadFile(m_app.configurationPath());
    }

    // The posts' contents on the board this copy saved, read as another client would.
    QStringList storedContents() {
        const auto configuration = saved();
        if (!configuration)
            return {};
        // A failed request or a body that isn't a JSON array parses to an empty array, so callers
        // that poll simply try again.
        const RawResponse answer =
            RawHttp::send(QUrl(configuration->url), "GET", "/rest/v1/sms?select=content",
                          {{"apikey", configuration->anonKey.toUtf8()}});
        QStringList contents;
        for (const QJsonValue& row : QJsonDocument::fromJson(answer.body).array())
            contents << row.toObject().value(QStringLiteral("content")).toString();
        return contents;
    }

    // Looks in the model's rows, not at what is drawn, and needs the whole address to match.
    bool onBoard(const QString& address) {
        for (const PlotboardRow& row : m_app.model()->rows())
            for (const PlotboardPost& post : row.posts)
                if (post.destinationURL.toString() == address)
                    return true;
        return false;
    }

    // True means only that the code was typed and Return pressed. Whether it was accepted shows
    // later, so callers wait for a problem text or a board.
    bool typeJoinCode(const QString& code) {
        if (!m_app.click(QStringLiteral("choiceJoin")))
            return false;
        QQuickItem* field = m_app.find(QStringLiteral("joinCodeField"));
        if (!field || !m_app.replaceText(field, code))
            return false;
        m_app.pressKey(Qt::Key_Return);
        return true;
    }

    bool openSettings() {
        if (!m_app.click(QStringLiteral("settingsButton")))
            return false;
        // The panel may not exist right after the click, so the wait covers both its creation and
        // its becoming visible.
        return AppDriver::waitFor(
            [&] { return m_app.settingsPanel() && m_app.settingsPanel()->isVisible(); });
    }

private slots:
    void initTestCase() {
        m_pages.setPage(QStringLiteral("/story"),
                        {200,
                         "text/html; charset=utf-8",
                         "<html><head><title>Storm closes the bridge</title></head><body><p>"
                         "The bridge is closed.</p></body></html>",
                         {}});
        m_link = m_pages.url(QStringLiteral("/story")).toString();
        QVERIFY2(m_app.start(), qPrintable(m_app.error()));
    }

    // The app's own server outlives the app, as it should; not the test.
    void cleanupTestCase() { LocalServer::stop(); }

    void aFreshCopyOffersWhereTheBoardLives() {
        QVERIFY(AppDriver::waitFor([&] { return firstRunShown(); }));
        QVERIFY(m_app.findText(QStringLiteral("Welcome to Plotboard")));
        QVERIFY(m_app.findText(QStringLiteral("On this computer")));
        QVERIFY(m_app.findText(QStringLiteral("Join a colleague’s board")));
        QVERIFY(m_app.findText(QStringLiteral("A hosted project")));
        QVERIFY(!m_app.isShown(m_app.find(QStringLiteral("postList"))));
        // No error in the header: there is nothing wrong with a fresh copy.
        QVERIFY(!m_app.find(QStringLiteral("headerSubtitle")));
        QVERIFY(m_app.screenshot(QStringLiteral("first-run")));
    }

    void aWrongJoinCodeSavesNothing() {
        QVERIFY(typeJoinCode(QStringLiteral("hello there")));
        // Two words have the shape of an address and a key, but “hello” is no web address, so the
        // text itself is refused.
        QVERIFY(AppDriver::waitFor([&] { return problem().startsWith("That isn’t a join code"); }));
        // A real board with a key that is not its own.
        QVERIFY(typeJoinCode(m_app.backend().url().toString() + QStringLiteral(" not-its-key")));
        // The wait looks for other words than the first refusal's, so that earlier message can't
        // satisfy it.
        QVERIFY(AppDriver::waitFor([&] { return problem().contains("refused the key"); }, 20000));
        QVERIFY(m_app.screenshot(QStringLiteral("first-run-refused")));
        // Checked after both refusals: no file exists and the model still asks for a connection,
        // which is the state the next slot starts from.
        QVERIFY(!saved());
        QVERIFY(m_app.model()->needsConnection());
    }

    void onThisComputerOpensAnEmptyBoard() {
        QVERIFY(m_app.click(QStringLiteral("choiceThisComputer")));
        QVERIFY(AppDriver::waitFor([&] { return boardShown(); }, 30000));
        // The list can be visible while posts are still loading, and a count of zero would then
        // prove nothing.
        QVERIFY(AppDriver::waitFor([&] { return !m_app.model()->isLoading(); }));
        QCOMPARE(m_app.model()->totalPostCount(), 0);

        // Saved where the app reads it, for its owner only; the server's folder is theirs too.
        const auto configuration = saved();
        QVERIFY(configuration);
        QVERIFY(configuration->url.startsWith(QStringLiteral("http://127.0.0.1:")));
        // Qt keeps permissions as hex digits, with group and others in the last two. Mode 0600
        // reads as 0x6600 and gives 0 under this mask; mode 0644 reads as 0x6644 and would give
        // 0x44.
        QCOMPARE(QFileInfo(m_app.configurationPath()).permissions() & 0x0077, 0);
        // absolutePath() drops what follows the last slash, so the permissions compared are those
        // of the directory that path leads to.
        const auto folder = QFileInfo(QFileInfo(LocalServer::folder()).absolutePath());
        QCOMPARE(folder.permissions() & 0x0077, 0);
        QVERIFY(LocalServer::serves(*configuration));

        QQuickItem* field = m_app.find(QStringLiteral("pageLinkField"));
        QVERIFY(field);
        QVERIFY(m_app.replaceText(field, m_link));
        m_app.pressKey(Qt::Key_Return);
        // Storage is checked before the display, so a failure tells whether adding the post or
        // showing it went wrong. The link is searched for within the content, which may hold more
        // than the address.
        QVERIFY(
            AppDriver::waitFor([&] { return storedContents().join(' ').contains(m_link); }, 30000));
        QVERIFY(AppDriver::waitFor([&] { return onBoard(m_link); }, 20000));
        QVERIFY(m_app.screenshot(QStringLiteral("first-run-board")));
    }

    void theBoardIsThereOnTheNextStartEvenIfItsServerStopped() {
        QVERIFY2(m_app.restartApp(), qPrintable(m_app.error()));
        QVERIFY(AppDriver::waitFor([&] { return onBoard(m_link); }, 20000));
        QVERIFY(!firstRunShown());

        // After a reboot the server is not running: the app starts it again.
        LocalServer::stop();
        // The state must still be readable after the stop, since its port is what shows that
        // nothing is listening any more.
        QVERIFY(!LocalServer::isListening(LocalServer::state()->port));
        QVERIFY2(m_app.restartApp(), qPrintable(m_app.error()));
        QVERIFY(AppDriver::waitFor([&] { return onBoard(m_link); }, 30000));
        // The state is read afresh here, so the server may come back on another port.
        QVERIFY(LocalServer::isListening(LocalServer::state()->port));
    }

    void sharingGivesACodeAnotherCopyJoinsWith() {
        QVERIFY(openSettings());
        QQuickWindow* settings = m_app.settingsPanel();
        QQuickItem* summary = m_app.find(QStringLiteral("connectionSummary"), settings);
        QVERIFY(summary);
        QCOMPARE(summary->property("text").toString(), QStringLiteral("This computer"));
        // Every row of the card is on it, the last one too.
        QVERIFY(m_app.isShown(m_app.find(QStringLiteral("checkForUpdatesRow"), settings)));
        QVERIFY(m_app.screenshot(QStringLiteral("first-run-settings"), settings));
        m_app.click(m_app.find(QStringLiteral("shareBoardButton"), settings));
        QQuickItem* toggle = m_app.find(QStringLiteral("shareSwitch"), settings);
        QVERIFY(toggle && m_app.isShown(toggle));
        // Skipping leaves only this slot. The configuration path hasn't been changed yet, so the
        // next slot still finds the first copy's board.
        if (!LocalServer::networkAddress(1))
            QSKIP("This machine has no network address to share the board on.");
        m_app.click(toggle);
        QQuickItem* codeText = nullptr;
        QVERIFY(AppDriver::waitFor(
            [&] {
                // Looked up again on each try, because the code's item may appear only once
                // sharing is on; the last one found is read below.
                codeText = m_app.find(QStringLiteral("joinCodeText"), settings);
                return codeText && m_app.isShown(codeText);
            },
            30000));
        const QString code = codeText->property("text").toString();
        const auto joinCode = JoinCode::fromText(code);
        QVERIFY2(joinCode, qPrintable(code));
        // A loopback address would lead the colleague's copy to its own machine.
        QVERIFY(joinCode->url.host() != QStringLiteral("127.0.0.1"));
        QVERIFY(LocalServer::state()->shared);
        QVERIFY(toggle->property("checked").toBool());
        QCOMPARE(summary->property("text").toString(), QStringLiteral("Shared from here"));
        QVERIFY(m_app.screenshot(QStringLiteral("first-run-share"), settings));
        m_app.click(m_app.find(QStringLiteral("shareDoneButton"), settings));
        // This copy carries on: its own address did not change.
        QVERIFY(AppDriver::waitFor([&] { return onBoard(m_link) && !m_app.model()->isError(); }));

        // A colleague's fresh copy.
        const QString firstConfiguration = m_app.configurationPath();
        // No file has this name yet, so the restarted app finds no configuration and behaves as a
        // fresh copy, while the shared server keeps running.
        m_app.setConfigurationPath(QFileInfo(firstConfiguration).absolutePath() +
                                   QStringLiteral("/colleague.plist"));
        QVERIFY2(m_app.restartApp(), qPrintable(m_app.error()));
        QVERIFY(AppDriver::waitFor([&] { return firstRunShown(); }));
        QVERIFY(typeJoinCode(code));
        QVERIFY(AppDriver::waitFor([&] { return onBoard(m_link); }, 30000));
        // saved() now reads the colleague's file, which must hold the network address from the
        // code.
        QCOMPARE(QUrl(saved()->url), joinCode->url);
        // Only the path goes back. The running app is still the colleague's until the next slot
        // restarts it.
        m_app.setConfigurationPath(firstConfiguration);
    }

    void settingsChoosesAnotherBoardAfterATry() {
        QVERIFY2(m_app.restartApp(), qPrintable(m_app.error()));
        QVERIFY(AppDriver::waitFor([&] { return onBoard(m_link); }, 20000));
        QVERIFY(openSettings());
        m_app.click(m_app.find(QStringLiteral("changeConnectionButton"), m_app.settingsPanel()));
        QVERIFY(AppDriver::waitFor([&] { return firstRunShown(); }));
        QVERIFY(m_app.findText(QStringLiteral("Connect to Another Board")));
        // Cancelling must lead back to the board in use, without a restart.
        QVERIFY(m_app.click(QStringLiteral("cancelConnectionButton")));
        QVERIFY(AppDriver::waitFor([&] { return boardShown(); }));

        QVERIFY(openSettings());
        m_app.click(m_app.find(QStringLiteral("changeConnectionButton"), m_app.settingsPanel()));
        QVERIFY(AppDriver::waitFor([&] { return firstRunShown(); }));
        // The plain form of a join code: address, space, key.
        const QString colleague = m_app.backend().url().toString() + QStringLiteral(" ") +
                                  QString::fromLatin1(m_app.backend().anonKey());
        QVERIFY(typeJoinCode(colleague));
        // Unlike on a first run, the running app stays on its board; the new choice is saved and
        // takes effect at the next start.
        QVERIFY(m_app.waitForText(
            QStringLiteral("Saved. Plotboard opens that board when it starts again."), 20000));
        // The address is saved without a trailing slash, so the backend's is trimmed before
        // comparing.
        QCOMPARE(QUrl(saved()->url), m_app.backend().url().adjusted(QUrl::StripTrailingSlash));
        bool relaunched = false;
        // Replaced so that the button sets a flag instead of starting a new process under the
        // test. The flag is a local held by reference, so this may be called only while the slot
        // runs.
        ConnectionSetup::relaunch = [&] {
            relaunched = true;
        };
        QVERIFY(m_app.click(QStringLiteral("restartButton")));
        // There is no wait here: the click must call relaunch before it returns.
        QVERIFY(relaunched);
        // The demo board of the colleague's server opens on the next start.
        QVERIFY2(m_app.restartApp(), qPrintable(m_app.error()));
        QVERIFY(AppDriver::waitFor([&] { return m_app.model()->totalPostCount() > 0; }, 20000));
        // The count alone can't tell the boards apart, since the local one has a post as well; the
        // missing link does.
        QVERIFY(!onBoard(m_link));
    }
};

QTEST_MAIN(TestFirstRunUser)
#include "tst_firstrunuser.moc"
