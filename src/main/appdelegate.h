#pragma once

#include "coalescedrefresh.h"
#include "horizontalonlypanel.h"
#include "panelanimation.h"
#include "plotboardpost.h"
#include "screendescription.h"
#include "settingsperson.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>

class AdReadTrackerModel;
class AppModel;
class Clock;
class FixedGridContainerView;
class SendingPanels;
class QPropertyAnimation;
class QQmlEngine;
class UpdateChecker;
Q_MOC_INCLUDE("adreadtrackermodel.h")
Q_MOC_INCLUDE("appmodel.h")
Q_MOC_INCLUDE("updatechecker.h")

// Creates and owns every panel and both models, keeps the panels on their screens and animates
// what the application changes about them. Everything here runs on the main thread.
class AppDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppModel* model READ model CONSTANT)
    Q_PROPERTY(AdReadTrackerModel* adReadTracker READ adReadTracker CONSTANT)
    Q_PROPERTY(UpdateChecker* updateChecker READ updateChecker CONSTANT)

public:
    static constexpr double resizeAnimationDuration = 0.58;
    static constexpr double expansionAnimationDuration = 0.18;
    static constexpr double screenSettleSeconds = 0.14;
    static constexpr double adReadSlideDuration = 0.34;
    static constexpr double adReadMinimizeDuration = 0.18;
    static constexpr double settingsFadeOutDuration = 0.06;

    AppDelegate(Clock* clock, AnimationClock* animationClock, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Launch: the sidebar at the right of the main screen, the model's callbacks installed.
    void applicationDidFinishLaunching();
    // Clicking the application again brings the sidebar forward.
    bool applicationShouldHandleReopen();

    AppModel* model() const { return m_model; }
    AdReadTrackerModel* adReadTracker() const { return m_adReadTracker; }
    HorizontalOnlyPanel* panel() const { return m_panel; }
    ExpandedPlotboardPanel* gridPanel() const { return m_gridPanel; }
    SettingsPanel* settingsPanel() const { return m_settingsPanel; }
    AdReadPanel* adReadPanel() const { return m_adReadPanel; }
    UpdateChecker* updateChecker() const { return m_updateChecker; }
    QQmlEngine* engine() const { return m_engine.get(); }
    bool isFittingPanelToScreen() const { return m_isFittingPanelToScreen; }
    bool isAnimatingSidebar() const { return m_sidebarAnimationTimer.isActive(); }
    bool isSpringResizing() const { return m_resizeAnimationTimer.isActive(); }
    bool isAnimatingExpansion() const { return m_expansionAnimationTimer.isActive(); }
    double gridHorizontalOffset() const { return m_gridHorizontalOffset; }
    SendingPanels* sendingPanels() const { return m_sendingPanels.get(); }
    bool isAnimatingAdReadSlide() const { return m_adReadSlideTimer.isActive(); }
    bool isAnimatingAdReadMinimize() const { return m_adReadMinimizeTimer.isActive(); }
    std::optional<QPointF> adReadRestingOrigin() const { return m_adReadRestingOrigin; }

    // The sidebar's buttons.
    Q_INVOKABLE void toggleExpandedMode();
    Q_INVOKABLE void toggleSidebarMinimized();
    Q_INVOKABLE void showSettingsPanel();
    Q_INVOKABLE void openAdReads();
    // The sponsors' ad reads changed in the backend.
    Q_INVOKABLE void reloadAdReadCatalog();
    bool isReloadingAdReadCatalog() const { return m_adReadCatalogRefresh.isRunning(); }
    static QCoro::Task<> loadAdReadCatalog(QPointer<AdReadTrackerModel> tracker);
    Q_INVOKABLE void goToPersonPost(const QString& person);
    void goToPersonPost(SettingsPerson person);

    // The grid panel and what its view hands back.
    ExpandedPlotboardPanel* makeGridPanelIfNeeded();
    Q_INVOKABLE void selectPostFromGrid(const QString& postID, const QString& sectionID);
    void selectPostFromGrid(const PlotboardPost& post, const QString& sectionID);
    Q_INVOKABLE void gridEmptyAreaTapped();

    // Screen fitting.
    std::optional<ScreenDescription> intendedScreenForSidebar() const;
    void
    fitPanelToCurrentScreen(const std::optional<ScreenDescription>& preferredScreen = std::nullopt);
    void sidebarDidMove();
    void sidebarDragEnded();
    void sidebarDidChangeScreen();
    void fitGridPanelToSidebar();

    // The settings panel beside the sidebar; it fades out when closed and is kept.
    Q_INVOKABLE void closeSettingsPanel();
    // "Check for Updates…" in the settings.
    Q_INVOKABLE void checkForUpdates();

    // The ad-read panel: Brix's, standing on the bottom of the screen; it slides in and out and
    // folds to its header.
    void updateAdReadPanel(SettingsPerson person);
    AdReadPanel* makeAdReadPanelIfNeeded();
    Q_INVOKABLE void closeAdReadPanel();
    Q_INVOKABLE void toggleAdReadMinimized();
    void fitAdReadPanelToCurrentScreen();

    // One small panel per page submission (appdelegatesending.cpp).
    void updateSendingPanels();

    // The mouse position in panel coordinates (tests set it).
    std::optional<QPointF> mouseLocationOverride;

private:
    QPointF mouseLocation() const;
    std::optional<ScreenDescription> sidebarScreen() const;
    QRectF sidebarVisibleFrame() const;
    void startSpringResize(const QRectF& target);
    void stepSpringResize();
    void finishSpringResize();
    void startSidebarAnimation(const QRectF& from, const QRectF& to, bool restoring,
                               double duration);
    void stepSidebarAnimation();
    void finishSidebarAnimation();
    void gridEditModeDidChange(bool editing);
    void screenSettleTimerFired();
    std::optional<ScreenDescription> sidebarOrMainScreen() const;
    void startExpansionAnimation(const QRectF& from, const QRectF& to, bool expanding);
    void stepExpansionAnimation();
    void finishExpansionAnimation();
    void updateEditGridAnimation(double progress);
    void setGridFrame(const QRectF& frame);
    void gridDraggedTo(double x);
    void setUpAdReadTimers();
    void startAdReadSlide(QPointF from, QPointF to, bool hidesOnCompletion);
    void stepAdReadSlideAnimation();
    void startAdReadMinimizeAnimation(const QRectF& from, const QRectF& to, bool restoring);
    void stepAdReadMinimizeAnimation();
    void finishAdReadMinimizeAnimation();
    void adReadPanelDidMove();
    void adReadPanelDidResize();
    void adReadScreenSettleTimerFired();
    double screenBottomFor(const std::optional<ScreenDescription>& screen, double otherwise) const;

    Clock* m_clock;
    AnimationClock* m_animationClock;
    std::unique_ptr<QQmlEngine> m_engine;
    AppModel* m_model;
    AdReadTrackerModel* m_adReadTracker;
    CoalescedRefresh m_adReadCatalogRefresh;
    QPointer<HorizontalOnlyPanel> m_panel;
    QPointer<ExpandedPlotboardPanel> m_gridPanel;
    QPointer<FixedGridContainerView> m_gridContainerView;
    QPointer<SettingsPanel> m_settingsPanel;
    QPointer<QPropertyAnimation> m_settingsFade;
    QPointer<AdReadPanel> m_adReadPanel;
    UpdateChecker* m_updateChecker;

    bool m_isFittingPanelToScreen = false;
    QTimer m_resizeAnimationTimer;
    FrameAnimation m_resizeAnimation;
    QTimer m_sidebarAnimationTimer;
    FrameAnimation m_sidebarAnimation;
    bool m_sidebarAnimationIsRestoring = false;
    QTimer m_expansionAnimationTimer;
    FrameAnimation m_expansionAnimation;
    bool m_expansionAnimationIsExpanding = false;
    QRectF m_editGridAnimationStartFrame;
    std::optional<QRectF> m_editGridAnimationTargetFrame;
    bool m_shouldMinimizeSidebarAfterGridCollapse = false;
    std::optional<ScreenDescription> m_pendingScreenAfterHorizontalDrag;
    QTimer m_screenSettleTimer;
    double m_gridHorizontalOffset = 0;
    std::unique_ptr<SendingPanels> m_sendingPanels;

    QTimer m_adReadScreenSettleTimer;
    QTimer m_adReadMinimizeTimer;
    FrameAnimation m_adReadMinimizeAnimation;
    bool m_adReadMinimizeIsRestoring = false;
    QTimer m_adReadSlideTimer;
    FrameAnimation m_adReadSlideAnimation;
    bool m_adReadSlideHidesOnCompletion = false;
    std::optional<QPointF> m_adReadRestingOrigin;
    std::optional<double> m_adReadExpandedHeight;
};
