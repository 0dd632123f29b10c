// The shared stream title and its ready flag, with optimistic concurrency on the title.
#include "appmodel.h"

#include <QPointer>

namespace {

const QString titleKey = QStringLiteral("stream_title");
const QString readyKey = QStringLiteral("stream_title_ready");
// Kept as a constant because refreshStreamSettings compares against it to clear its own notice and
// no other.
const QString syncNotice = QStringLiteral("Could not sync stream settings. Retrying...");

// An empty result means the key has no entry, which differs from an entry whose value is null;
// saving depends on that difference.
std::optional<PlotboardSetting> firstWithKey(const QList<PlotboardSetting>& settings,
                                             const QString& key) {
    for (const PlotboardSetting& setting : settings) {
        if (setting.key == key)
            return setting;
    }
    return std::nullopt;
}

} // namespace

// Fetches the settings and applies them unless a save is running or began during the fetch. The
// revision is noted before the wait and compared after it, which also catches a save that began
// and ended meanwhile.
QCoro::Task<> AppModel::refreshStreamSettings() {
    if (!m_service || m_isSavingStreamSettings)
        co_return;
    const QPointer<AppModel> self(this);
    const SupabaseService service = *m_service;
    const qint64 revision = m_streamSettingsRevision;
    QList<PlotboardSetting> settings;
    bool failed = false;
    try {
        settings = co_await service.fetchStreamSettings();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // A notice already showing, such as a failed save, matters more than a failed sync and
        // stays.
        if (m_streamSettingsNotice.isEmpty())
            setStreamSettingsNotice(syncNotice);
        co_return;
    }
    // A write that began meanwhile has the newer truth.
    if (m_streamSettingsRevision != revision || m_isSavingStreamSettings)
        co_return;
    m_streamSettings = settings;
    // During an edit the fetched title goes only into m_streamSettings, so the text being typed
    // isn't replaced.
    if (!m_isEditingStreamTitle) {
        const auto title = firstWithKey(settings, titleKey);
        setStreamTitle(title && title->value ? *title->value : QString());
    }
    const auto ready = firstWithKey(settings, readyKey);
    setStreamReady(ready && ready->value == QStringLiteral("true"));
    setStreamSettingsLoaded(true);
    if (m_streamSettingsNotice == syncNotice)
        setStreamSettingsNotice(QString());
}

// Brings the local copy up to date without a fetch, adding the entry when the title was never
// stored.
void AppModel::rememberStoredTitle(const QString& title) {
    for (PlotboardSetting& setting : m_streamSettings) {
        if (setting.key == titleKey) {
            setting.value = title;
            return;
        }
    }
    m_streamSettings.append(PlotboardSetting{titleKey, title});
}

void AppModel::beginStreamTitleEdit() {
    if (m_isEditingStreamTitle)
        return;
    m_isEditingStreamTitle = true;
    // The entry as last known is frozen here. saveStreamTitle sends its value as the one expected,
    // so refreshes during the edit don't hide someone else's change.
    m_streamTitleEditBase = firstWithKey(m_streamSettings, titleKey);
    setStreamSettingsNotice(QString());
}

QCoro::Task<> AppModel::saveStreamTitle() {
    if (!m_service || !m_isEditingStreamTitle || m_isSavingStreamSettings)
        co_return;
    const QPointer<AppModel> self(this);
    const std::optional<QString> baseValue =
        m_streamTitleEditBase ? m_streamTitleEditBase->value : std::nullopt;
    if (m_streamTitle == baseValue.value_or(QString())) {
        // Nothing was changed, so nothing is written. The editing flag must drop first, or the
        // refresh would skip the title.
        m_isEditingStreamTitle = false;
        co_await refreshStreamSettings();
        co_return;
    }

    setSavingStreamSettings(true);
    // Makes any refresh already waiting on its fetch discard what it gets, as that may predate
    // this write.
    ++m_streamSettingsRevision;
    const SupabaseService service = *m_service;
    // No entry gives exists false and no base value; an entry with a null value gives exists true
    // and no base value.
    const bool exists = m_streamTitleEditBase.has_value();
    bool stored = false;
    bool failed = false;
    try {
        stored = co_await service.saveStreamSetting(titleKey, m_streamTitle, baseValue, exists);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        // Still editing: the field keeps the user's text and the same base, Return saves again.
        setStreamSettingsNotice(QStringLiteral("Could not save title. Press Return to retry."));
        setSavingStreamSettings(false);
        co_await refreshStreamSettings();
        co_return;
    }
    // With the edit over, the refresh below may replace the field, which is how the other person's
    // title appears after a refused save.
    m_isEditingStreamTitle = false;
    // The backend now holds this title: an edit that begins before the read-back starts from it.
    if (stored)
        rememberStoredTitle(m_streamTitle);
    setStreamSettingsNotice(
        stored ? QString()
               : QStringLiteral("Updated by someone else. Please edit the latest title."));
    // Must come before the refresh, which returns at once while a save is marked as running.
    setSavingStreamSettings(false);
    co_await refreshStreamSettings();
}

QCoro::Task<> AppModel::toggleStreamReady() {
    const QPointer<AppModel> self(this);
    Clock* clock = m_clock;
    // A toggle made during a save waits its turn instead of being lost. Nothing suspends between
    // leaving this loop and raising the flag below, so two waiting toggles can't both go ahead.
    while (m_isSavingStreamSettings) {
        try {
            co_await clock->sleep(readyWaitMs);
        } catch (const CancelledError&) {
            co_return;
        }
        if (!self)
            co_return;
    }
    // Until the settings have loaded, the current flag isn't known, so there is nothing sound to
    // invert.
    if (!m_service || !m_streamSettingsLoaded)
        co_return;
    setSavingStreamSettings(true);
    ++m_streamSettingsRevision;
    const bool current = m_isStreamReady;
    const bool exists = firstWithKey(m_streamSettings, readyKey).has_value();
    const SupabaseService service = *m_service;
    bool stored = false;
    bool failed = false;
    try {
        stored = co_await service.saveStreamSetting(
            readyKey, current ? QStringLiteral("false") : QStringLiteral("true"), std::nullopt,
            exists);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        setStreamSettingsNotice(QStringLiteral("Could not save Ready. Please try again."));
    } else {
        // The flag flips only once the write is stored; otherwise the refresh below brings the
        // backend's value.
        if (stored)
            setStreamReady(!m_isStreamReady);
        setStreamSettingsNotice(QString());
    }
    setSavingStreamSettings(false);
    co_await refreshStreamSettings();
}
