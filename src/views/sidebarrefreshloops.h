#pragma once

#include "appmodel.h"
#include "cancellation.h"
#include "settingsperson.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <array>

// The application's periodic driver: while active, keeps the model's board, shared stream settings
// and browser tracking fresh with three loops that sleep on the model's clock. The sidebar view
// owns one and makes it active while it is shown.
//
// A loop with a key (the chosen person for browser tracking, "expanded and editing" for the board)
// is cancelled at once when its key's value changes and started afresh from the event loop, after
// the model has finished the change that set the key.
class SidebarRefreshLoops : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    static constexpr qint64 streamSettingsPeriodMs = 1000;
    static constexpr qint64 browserLocationsPeriodMs = 2000;
    static constexpr qint64 editingBoardPeriodMs = 1000;
    static constexpr qint64 boardPeriodMs = 5000;

    using QObject::QObject;
    ~SidebarRefreshLoops() override;

    AppModel* model() const { return m_model; }
    void setModel(AppModel* model);
    bool isActive() const { return m_active; }
    void setActive(bool active);

signals:
    void modelChanged();
    void activeChanged();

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

    QCoro::Task<> runStreamSettings(CancellationToken token);
    QCoro::Task<> runBrowserLocations(CancellationToken token);
    QCoro::Task<> runBoard(CancellationToken token);

    QPointer<AppModel> m_model;
    bool m_active = false;
    std::array<CancellationToken, loopCount> m_tokens;
    // Counts stops, so that a restart queued before a later stop or restart does nothing.
    std::array<quint64, loopCount> m_generations{};
    SettingsPerson m_person = SettingsPerson::other;
    bool m_boardKey = false;
};
