/*
 * Lets the user choose which server the app talks to, and reports the present choice as text and
 * flags. Each way of connecting produces a configuration, which tryAndSave() tests, saves and
 * hands to the model; nothing is saved unless the test passes. Busy and problem are shared by all
 * of them: an attempt is ignored while another runs, and a failure is kept as text instead of
 * thrown. What is shown is computed on demand from the model's service and LocalServer's state, so
 * a changed signal is the cue to read it again.
 */
#include "connectionsetup.h"

#include "connectiontest.h"
#include "joincode.h"
#include "localserver.h"
#include "plotboarderror.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

// A replaceable function, so the restart can be swapped for something else. The first argument is
// the program's own path and is dropped, since startDetached() takes the program separately.
std::function<void()> ConnectionSetup::relaunch = [] {
    QProcess::startDetached(QCoreApplication::applicationFilePath(),
                            QCoreApplication::arguments().mid(1));
    QCoreApplication::quit();
};

namespace {

// Wraps a configuration that is already known as a task, so that it takes the same path through
// tryAndSave() as one the local server has yet to produce.
QCoro::Task<SupabaseConfiguration> given(SupabaseConfiguration configuration) {
    co_return configuration;
}

QString hostOf(const QString& address) {
    const QUrl url(address);
    // QUrl::port() is -1 when the address names no port, and then the host stands alone; with port
    // 8000 the text is "host:8000".
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

} // namespace

ConnectionSetup::ConnectionSetup(QObject* parent)
    : QObject(parent) {}

void ConnectionSetup::setModel(AppModel* model) {
    if (m_model == model)
        return;
    // Without this the former model's connection changes would still be announced here.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model)
        connect(model, &AppModel::connectionChanged, this, &ConnectionSetup::changed);
    emit modelChanged();
    emit changed();
}

std::optional<SupabaseConfiguration> ConnectionSetup::current() const {
    if (m_model && m_model->service())
        return m_model->service()->configuration();
    return std::nullopt;
}

QString ConnectionSetup::summary() const {
    const auto configuration = current();
    if (!configuration)
        return QStringLiteral("Not connected");
    if (isLocal())
        return isShared() ? QStringLiteral("Shared from here") : QStringLiteral("This computer");
    return hostOf(configuration->url);
}

bool ConnectionSetup::isLocal() const {
    const auto configuration = current();
    return configuration && LocalServer::serves(*configuration);
}

// Needs both: the app is connected to the local server and that server's state says shared. A
// shared server does not count while the app uses a hosted project.
bool ConnectionSetup::isShared() const {
    const auto state = LocalServer::state();
    return isLocal() && state && state->shared;
}

QString ConnectionSetup::joinAddress() const {
    const auto state = LocalServer::state();
    if (!isShared())
        return {};
    const auto address = LocalServer::networkAddress(state->port);
    return address ? address->toString() : QString();
}

QString ConnectionSetup::joinCode() const {
    const QString address = joinAddress();
    if (address.isEmpty())
        return {};
    // current() holds a value here: a non-empty address implies isShared(), which implies
    // isLocal(), which requires a configuration.
    return JoinCode{QUrl(address), current()->anonKey}.toText();
}

void ConnectionSetup::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit changed();
}

void ConnectionSetup::setProblem(const QString& problem) {
    if (m_problem == problem)
        return;
    m_problem = problem;
    emit changed();
}

void ConnectionSetup::clearProblem() {
    setProblem({});
}

void ConnectionSetup::useThisComputer() {
    if (m_busy)
        return;
    // Passes the present sharing on, so choosing this computer again does not turn it off.
    tryAndSave(LocalServer::start(isShared()));
}

void ConnectionSetup::join(const QString& code) {
    if (m_busy)
        return;
    const auto joinCode = JoinCode::fromText(code);
    if (!joinCode) {
        // Code that cannot be read is reported before any attempt begins, so the current
        // connection is untouched.
        setProblem(JoinCode::problemWith(code));
        return;
    }
    SupabaseConfiguration configuration;
    configuration.url = joinCode->url.toString();
    configuration.anonKey = joinCode->key;
    tryAndSave(given(configuration));
}

void ConnectionSetup::useHostedProject(const QString& url, const QString& key,
                                       const QString& serverAddress) {
    if (m_busy)
        return;
    SupabaseConfiguration configuration;
    configuration.url = url.trimmed();
    // Paths are appended to this address later, and equal addresses should compare equal, so every
    // trailing slash goes.
    while (configuration.url.endsWith(u'/'))
        configuration.url.chop(1);
    configuration.anonKey = key.trimmed();
    // Links and images are added through a plotboard-server beside the project, which also
    // serves the articles' text.
    QString server = serverAddress.trimmed();
    while (server.endsWith(u'/'))
        server.chop(1);
    // The ingestion server is optional; left blank, both of its addresses keep their defaults.
    if (!server.isEmpty()) {
        // Strict mode makes a malformed address invalid instead of having QUrl repair it. The
        // scheme and host are still tested, since a relative address or another scheme can be
        // valid to QUrl.
        const QUrl address(server, QUrl::StrictMode);
        if (!address.isValid() || (address.scheme() != u"http" && address.scheme() != u"https") ||
            address.host().isEmpty()) {
            setProblem(QStringLiteral("The ingestion server’s address starts with http:// or "
                                      "https:// and names a computer."));
            return;
        }
        configuration.ingestionURL = server + QStringLiteral("/api/sms");
        configuration.articleTextURL = server;
    }
    tryAndSave(given(configuration));
}

void ConnectionSetup::setShared(bool shared) {
    // Asking for the present setting does nothing, which avoids a needless start of the server.
    if (m_busy || !isLocal() || shared == isShared())
        return;
    tryAndSave(LocalServer::start(shared));
}

void ConnectionSetup::copyJoinCode() const {
    QGuiApplication::clipboard()->setText(joinCode());
}

void ConnectionSetup::restart() {
    relaunch();
}

// Callers drop the returned task; a QCoro task carries on regardless, so errors must end up in the
// problem text because nobody awaits them. `making` may itself fail, and that is handled like a
// failed test.
QCoro::Task<> ConnectionSetup::tryAndSave(QCoro::Task<SupabaseConfiguration> making) {
    const QPointer<ConnectionSetup> self(this);
    setBusy(true);
    setProblem({});
    std::optional<SupabaseConfiguration> configuration;
    QString problem;
    try {
        configuration = co_await std::move(making);
        if (const auto found = co_await ConnectionTest::problemWith(*configuration))
            problem = *found;
    } catch (const std::exception& error) {
        problem = localizedDescription(error);
    }
    // The object may have been destroyed during either wait. No member may be touched before this
    // check, and after it nothing suspends, so one check is enough.
    if (!self)
        co_return;
    if (problem.isEmpty()) {
        try {
            // Sharing changes only how the same server listens: this copy's address stays.
            if (current() != configuration) {
                // Saved before connecting, so that when connectTo() returns false the choice is
                // already on disk for the restart that m_needsRestart asks for.
                configuration->save(SupabaseConfiguration::userPath());
                if (m_model && !m_model->connectTo(*configuration))
                    m_needsRestart = true;
            } else if (m_model) {
                // The connection is the one already in use, so there is nothing to save and only
                // the choosing ends.
                m_model->setChoosingConnection(false);
            }
        } catch (const std::exception& error) {
            problem = localizedDescription(error);
        }
    }
    setProblem(problem);
    setBusy(false);
    // setProblem() and setBusy() stay silent about values that did not change, and neither covers
    // m_needsRestart or the sharing state, so the final state is announced once more.
    emit changed();
}

QCoro::Task<> ConnectionSetup::resumeLocalServer() {
    try {
        const SupabaseConfiguration configuration = SupabaseConfiguration::load();
        const auto state = LocalServer::state();
        // Starts nothing unless a server was set up here, the saved configuration points to it and
        // its port is silent. A server that another copy of the app keeps running is thus left
        // alone.
        if (!state || !LocalServer::serves(configuration) || LocalServer::isListening(state->port))
            co_return;
        // Restores the recorded sharing, so a server that was shared before comes back shared.
        co_await LocalServer::start(state->shared);
    } catch (const PlotboardError&) {
        // No configuration (yet), or one that cannot be read: the sidebar says so.
    } catch (const std::exception& error) {
        qWarning("Plotboard’s server could not be started again: %s", error.what());
    }
}
