#pragma once

#include "horizontalonlypanel.h"

#include <QObject>
#include <QPointer>

class AppModel;
class PanelStack;
class SidebarAnchor;
class UpdateChecker;
class QPropertyAnimation;
class QQmlEngine;

// The settings panel: made on first use beside the sidebar, faded out when closed and kept, and
// reopened where the person left it. Its view hands its buttons back here. Main thread only.
class SettingsPanelHandler : public QObject {
    Q_OBJECT

public:
    static constexpr double fadeOutDuration = 0.06;

    SettingsPanelHandler(QQmlEngine* engine, AppModel* model, const SidebarAnchor* sidebar,
                         PanelStack* stack, QObject* parent = nullptr);
    ~SettingsPanelHandler() override;

    SettingsPanel* panel() const { return m_panel; }
    UpdateChecker* updateChecker() const { return m_updateChecker; }

    // The sidebar's gear: the panel comes to the front.
    void show();
    Q_INVOKABLE void close();
    // "Check for Updates…".
    Q_INVOKABLE void checkForUpdates();

private:
    QQmlEngine* m_engine;
    AppModel* m_model;
    const SidebarAnchor* m_sidebar;
    PanelStack* m_stack;
    UpdateChecker* m_updateChecker;
    QPointer<SettingsPanel> m_panel;
    QPointer<QPropertyAnimation> m_fade;
};
