#pragma once

#include "appmodel.h"
#include "cancellation.h"
#include "changefeed.h"
#include "coalescedrefresh.h"
#include "settingsperson.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <array>
#include <memory>

// The application's periodic driver: while active, keeps the model's board, shared stream settings
// and browser tracking fresh with three loops that sleep on the model's clock. The sidebar view
// owns one and makes it active while it is shown.
//
// A loop with a key (the chosen person for browser tracking, "expanded and editing" for the board)
// is cancelled at once when its key's value changes and started afresh from the event loop, after
// the model has finished the change that set the key.
//
// While active it also listens to the backend's change feed and refreshes what changed at once
// (one refresh in flight and at most one queued per kind); the loops keep their periods, as the
// fallback when the feed is not live and as the source of truth.
class SidebarRefreshLoops : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool isLive READ isLive NOTIFY liveChanged)
    Q_PROPERTY(QString liveStatus READ liveStatus NOTIFY liveChanged)

public:
    static constexpr qint64 streamSettingsPeriodMs = 1000;
    static constexpr qint64 browserLocationsPeriodMs = 2000;
    static constexpr qint64 editingBoardPeriodMs = 1000;
    static constexpr qint64 boardPeriodMs = 5000;

    explicit SidebarRefreshLoops(QObject* parent = nullptr);
    ~SidebarRefreshLoops() override;

    AppModel* model() const { return m_model; }
    void setModel(AppModel* model);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isLive() const { return m_feed && m_feed->isLive(); }
    QString liveStatus() const;
    ChangeFeed* changeFeed() const { return m_feed; }

signals:
    void modelChanged();
    void activeChanged();
    void liveChanged();
    // The sponsors' ad reads changed in the backend.
    void adReadCatalogChanged();

private:
    enum Loop { streamSettings, browserLocations, board, loopCount };

    bool isRunning() const { return m_active && m_model; }
    bool boardKey() const { return m_model->isExpanded() && m_model->isEditingGrid(); }
    void startAll();
    void stopAll();
    void start(Loop loop);
    void stop(Loop loop);
    void restartSoon(Loop loop);
    void personChanged();
    void gridModeChanged();
    void startFeed();
    void stopFeed();
    void tableChanged(const QString& table);

    QCoro::Task<> runStreamSettings(CancellationToken token);
    QCoro::Task<> runBrowserLocations(CancellationToken token);
    QCoro::Task<> runBoard(CancellationToken token);
    static QCoro::Task<> reloadBoard(QPointer<AppModel> model);
    static QCoro::Task<> reloadStreamSettings(QPointer<AppModel> model);

    QPointer<AppModel> m_model;
    bool m_active = false;
    std::array<CancellationToken, loopCount> m_tokens;
    // Counts stops, so that a restart queued before a later stop or restart does nothing.
    std::array<quint64, loopCount> m_generations{};
    SettingsPerson m_person = SettingsPerson::other;
    ChangeFeed* m_feed = nullptr;
    CoalescedRefresh m_boardRefresh;
    CoalescedRefresh m_settingsRefresh;
    bool m_boardKey = false;
};
