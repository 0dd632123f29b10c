#pragma once

#include "horizontalonlypanel.h"
#include "panelanimation.h"
#include "settingsperson.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AdReadPanelHandler;
class AdReadTrackerModel;
class AppModel;
class Clock;
class GridPanelHandler;
class PanelStack;
class SendingPanels;
class SettingsPanelHandler;
class SidebarPanelHandler;
class QQmlEngine;
class UpdateChecker;
Q_MOC_INCLUDE("adreadtrackermodel.h")
Q_MOC_INCLUDE("appmodel.h")
Q_MOC_INCLUDE("updatechecker.h")

// What the app has: both models, the QML engine and every panel, each panel with its feature's
// handler (placement, animation and what its view hands back). The delegate makes them, wires
// the model's callbacks to them and takes the sidebar view's buttons. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppModel* model READ model CONSTANT)
    Q_PROPERTY(AdReadTrackerModel* adReadTracker READ adReadTracker CONSTANT)
    Q_PROPERTY(UpdateChecker* updateChecker READ updateChecker CONSTANT)

public:
    AppDelegate(Clock* clock, AnimationClock* animationClock, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Launch: the sidebar at the right of the main screen, the model's callbacks installed.
    void applicationDidFinishLaunching();

    AppModel* model() const { return m_model; }
    AdReadTrackerModel* adReadTracker() const { return m_adReadTracker; }
    UpdateChecker* updateChecker() const;
    QQmlEngine* engine() const { return m_engine.get(); }
    // The order of the panels on screen.
    PanelStack* stack() const { return m_stack.get(); }

    // The features' panels.
    SidebarPanelHandler* sidebar() const { return m_sidebar.get(); }
    GridPanelHandler* grid() const { return m_grid.get(); }
    SettingsPanelHandler* settings() const { return m_settings.get(); }
    AdReadPanelHandler* adReads() const { return m_adReads.get(); }
    SendingPanels* sendingPanels() const { return m_sendingPanels.get(); }
    HorizontalOnlyPanel* panel() const;
    ExpandedPlotboardPanel* gridPanel() const;
    SettingsPanel* settingsPanel() const;
    AdReadPanel* adReadPanel() const;

    // The sidebar view's buttons.
    Q_INVOKABLE void toggleExpandedMode();
    Q_INVOKABLE void toggleSidebarMinimized();
    Q_INVOKABLE void showSettingsPanel();
    Q_INVOKABLE void openAdReads();
    // The sponsors' ad reads changed in the backend.
    Q_INVOKABLE void reloadAdReadCatalog();
    bool isReloadingAdReadCatalog() const;
    // A host's name in the footer: their post opens, and the grid folds.
    Q_INVOKABLE void goToPersonPost(const QString& person);
    void goToPersonPost(SettingsPerson person);

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<PanelStack> m_stack;
    AppModel* m_model;
    AdReadTrackerModel* m_adReadTracker;
    std::unique_ptr<SidebarPanelHandler> m_sidebar;
    std::unique_ptr<GridPanelHandler> m_grid;
    std::unique_ptr<SettingsPanelHandler> m_settings;
    std::unique_ptr<AdReadPanelHandler> m_adReads;
    std::unique_ptr<SendingPanels> m_sendingPanels;
};
