#include "sidebarrefreshloops.h"

#include <QtDebug>

namespace {

// Whether the sleep ran its full length. A cancelled sleep ends its loop without another call.
QCoro::Task<bool> pause(Clock* clock, qint64 milliseconds, CancellationToken token) {
    try {
        co_await clock->sleep(milliseconds, token);
    } catch (...) {
        // A clock's sleep fails only when cancelled; any other failure also ends the loop, as
        // looping on without a pause would spin.
        co_return false;
    }
    co_return !token.isCancelled();
}

// The model reports its failures through its status and notices; an operation that throws anyway
// is noted (without its text, which may carry addresses) and tried again next period.
void reportFailure(const char* loop) {
    qWarning("Refreshing %s failed unexpectedly; trying again next period.", loop);
}

} // namespace

SidebarRefreshLoops::SidebarRefreshLoops(QObject* parent)
    : QObject(parent)
    // A coalesced refresh calls back only while this object lives.
    , m_boardRefresh([this] { return reloadBoard(m_model); })
    , m_settingsRefresh([this] { return reloadStreamSettings(m_model); }) {}

QCoro::Task<> SidebarRefreshLoops::reloadBoard(QPointer<AppModel> model) {
    if (!model)
        co_return;
    QCoro::Task<> loading = model->loadPosts(false, false);
    co_await loading;
}

QCoro::Task<> SidebarRefreshLoops::reloadStreamSettings(QPointer<AppModel> model) {
    if (!model)
        co_return;
    QCoro::Task<> loading = model->refreshStreamSettings();
    co_await loading;
}

SidebarRefreshLoops::~SidebarRefreshLoops() {
    for (const CancellationToken& token : m_tokens)
        token.cancel();
}

void SidebarRefreshLoops::setModel(AppModel* model) {
    if (m_model == model)
        return;
    stopAll();
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &AppModel::selectedSettingsPersonChanged, this,
                &SidebarRefreshLoops::personChanged);
        connect(model, &AppModel::isExpandedChanged, this, &SidebarRefreshLoops::gridModeChanged);
        connect(model, &AppModel::isEditingGridChanged, this,
                &SidebarRefreshLoops::gridModeChanged);
        // A copy set up just now starts on its new board at once.
        connect(model, &AppModel::connectionChanged, this, [this] {
            if (m_model && m_model->service() && !m_feed) {
                stopAll();
                startAll();
            }
        });
        // A model that goes away ends its loops at once instead of at their next wake.
        connect(model, &QObject::destroyed, this, [this] {
            stopAll();
            emit modelChanged();
        });
    }
    startAll();
    emit modelChanged();
}

void SidebarRefreshLoops::setActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    if (active)
        startAll();
    else
        stopAll();
    emit activeChanged();
}

void SidebarRefreshLoops::startAll() {
    if (!isRunning())
        return;
    start(streamSettings);
    start(browserLocations);
    start(board);
    startFeed();
}

void SidebarRefreshLoops::stopAll() {
    stop(streamSettings);
    stop(browserLocations);
    stop(board);
    stopFeed();
}

QString SidebarRefreshLoops::liveStatus() const {
    if (m_feed)
        return m_feed->statusText();
    return QStringLiteral("Polling: live updates are off. The board refreshes every few seconds.");
}

void SidebarRefreshLoops::startFeed() {
    if (!m_model || !m_model->service())
        return;
    stopFeed();
    // The feed's heartbeats and reconnection pauses are the connection's own business, on real
    // time; the model's clock paces what the person sees.
    m_feed = new ChangeFeed(Clock::system(), this);
    connect(m_feed, &ChangeFeed::stateChanged, this, &SidebarRefreshLoops::liveChanged);
    connect(m_feed, &ChangeFeed::tableChanged, this, &SidebarRefreshLoops::tableChanged);
    // Whatever changed while the feed was away was not heard: read everything again.
    connect(m_feed, &ChangeFeed::rejoined, this, [this] {
        m_boardRefresh.request();
        m_settingsRefresh.request();
        emit adReadCatalogChanged();
    });
    const SupabaseConfiguration& configuration = m_model->service()->configuration();
    m_feed->start(configuration.url, configuration.anonKey);
    emit liveChanged();
}

void SidebarRefreshLoops::stopFeed() {
    if (!m_feed)
        return;
    m_feed->disconnect(this);
    m_feed->stop();
    m_feed->deleteLater();
    m_feed = nullptr;
    emit liveChanged();
}

void SidebarRefreshLoops::tableChanged(const QString& table) {
    if (!isRunning())
        return;
    if (table == u"plotboard-settings")
        m_settingsRefresh.request();
    else if (table == u"ad_read_content")
        emit adReadCatalogChanged();
    else
        m_boardRefresh.request();
}

void SidebarRefreshLoops::start(Loop loop) {
    // Whatever ran before ends first: one loop of each kind at a time.
    stop(loop);
    const CancellationToken token = m_tokens[loop];
    switch (loop) {
    case streamSettings:
        runStreamSettings(token);
        break;
    case browserLocations:
        m_person = m_model->selectedSettingsPerson();
        runBrowserLocations(token);
        break;
    case board:
        m_boardKey = boardKey();
        runBoard(token);
        break;
    case loopCount:
        break;
    }
}

void SidebarRefreshLoops::stop(Loop loop) {
    m_tokens[loop].cancel();
    m_tokens[loop] = CancellationToken();
    ++m_generations[loop];
}

void SidebarRefreshLoops::restartSoon(Loop loop) {
    stop(loop);
    // Started from the event loop: the model may still be in the middle of the change (leaving
    // edit mode cancels the drag only after announcing it), and the first call should see its end.
    const quint64 generation = m_generations[loop];
    QMetaObject::invokeMethod(
        this,
        [this, loop, generation] {
            if (isRunning() && m_generations[loop] == generation)
                start(loop);
        },
        Qt::QueuedConnection);
}

void SidebarRefreshLoops::personChanged() {
    if (!isRunning() || m_model->selectedSettingsPerson() == m_person)
        return;
    m_person = m_model->selectedSettingsPerson();
    restartSoon(browserLocations);
}

void SidebarRefreshLoops::gridModeChanged() {
    if (!isRunning() || boardKey() == m_boardKey)
        return;
    m_boardKey = boardKey();
    restartSoon(board);
}

QCoro::Task<> SidebarRefreshLoops::runStreamSettings(CancellationToken token) {
    const QPointer<SidebarRefreshLoops> self(this);
    const QPointer<AppModel> model(m_model);
    while (self && model && !token.isCancelled()) {
        try {
            co_await model->refreshStreamSettings();
        } catch (...) {
            reportFailure("the stream settings");
        }
        if (!self || !model || token.isCancelled())
            co_return;
        Clock* const clock = model->clock();
        if (!co_await pause(clock, streamSettingsPeriodMs, token))
            co_return;
    }
}

QCoro::Task<> SidebarRefreshLoops::runBrowserLocations(CancellationToken token) {
    const QPointer<SidebarRefreshLoops> self(this);
    const QPointer<AppModel> model(m_model);
    while (self && model && !token.isCancelled()) {
        try {
            co_await model->refreshBrowserLocations(token);
        } catch (...) {
            reportFailure("the browser locations");
        }
        if (!self || !model || token.isCancelled())
            co_return;
        Clock* const clock = model->clock();
        if (!co_await pause(clock, browserLocationsPeriodMs, token))
            co_return;
    }
}

QCoro::Task<> SidebarRefreshLoops::runBoard(CancellationToken token) {
    const QPointer<SidebarRefreshLoops> self(this);
    const QPointer<AppModel> model(m_model);
    if (!self || !model || token.isCancelled())
        co_return;
    const qint64 period =
        model->isExpanded() && model->isEditingGrid() ? editingBoardPeriodMs : boardPeriodMs;
    bool showLoading = model->rows().isEmpty();
    for (;;) {
        try {
            co_await model->loadPosts(showLoading, false);
        } catch (...) {
            reportFailure("the board");
        }
        showLoading = false;
        if (!self || !model || token.isCancelled())
            co_return;
        Clock* const clock = model->clock();
        if (!co_await pause(clock, period, token))
            co_return;
        if (!self || !model || token.isCancelled())
            co_return;
    }
}
