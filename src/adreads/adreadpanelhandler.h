#pragma once

#include "coalescedrefresh.h"
#include "horizontalonlypanel.h"
#include "panelanimation.h"
#include "screendescription.h"
#include "settingsperson.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <optional>

class AdReadTrackerModel;
class PanelStack;
class SidebarAnchor;
class QQmlEngine;

// The ad-read panel: Brix's, standing on the bottom of the screen. Made once, it slides up from
// below the screen and away again, folds to its header, and is fitted to the bottom of its screen
// once a move settles. Its view hands its buttons back here. Main thread only.
class AdReadPanelHandler : public QObject {
    Q_OBJECT

public:
    static constexpr double slideDuration = 0.34;
    static constexpr double minimizeDuration = 0.18;

    AdReadPanelHandler(QQmlEngine* engine, AdReadTrackerModel* tracker,
                       AnimationClock* animationClock, const SidebarAnchor* sidebar,
                       PanelStack* stack, QObject* parent = nullptr);
    ~AdReadPanelHandler() override;

    AdReadPanel* panel() const { return m_panel; }
    bool isSliding() const { return m_slideTimer.isActive(); }
    bool isMinimizing() const { return m_minimizeTimer.isActive(); }
    std::optional<QPointF> restingOrigin() const { return m_restingOrigin; }

    // Shown for Brix (made on first use), slid away for anyone else. Shown this way the panel
    // goes in under the panels the person is using.
    void update(SettingsPerson person);
    // The sidebar's "AD" button: opens the panel in front, or closes it when it is open.
    void toggle();
    Q_INVOKABLE void close();
    Q_INVOKABLE void toggleMinimized();
    void fitToCurrentScreen();
    // The sidebar moved sideways by `dx`: the panel keeps its place beside it, shown or not.
    void followSidebar(double dx);

    // The sponsors' ad reads changed in the backend (heard on the live feed, or written by this
    // copy's editor): one reload at a time, one queued.
    Q_INVOKABLE void reloadCatalog();
    bool isReloadingCatalog() const { return m_catalogRefresh.isRunning(); }

private:
    static QCoro::Task<> loadCatalog(QPointer<AdReadTrackerModel> tracker);
    AdReadPanel* makePanelIfNeeded();
    double screenBottomFor(const std::optional<ScreenDescription>& screen, double otherwise) const;
    void startSlide(QPointF from, QPointF to, bool hidesOnCompletion);
    void stepSlide();
    void startMinimizeAnimation(const QRectF& from, const QRectF& to, bool restoring);
    void stepMinimizeAnimation();
    void finishMinimizeAnimation();
    void panelDidMove();
    void panelDidResize();

    QQmlEngine* m_engine;
    AdReadTrackerModel* m_tracker;
    AnimationClock* m_animationClock;
    const SidebarAnchor* m_sidebar;
    PanelStack* m_stack;
    CoalescedRefresh m_catalogRefresh;
    QPointer<AdReadPanel> m_panel;

    QTimer m_screenSettleTimer;
    QTimer m_minimizeTimer;
    FrameAnimation m_minimizeAnimation;
    bool m_minimizeIsRestoring = false;
    QTimer m_slideTimer;
    FrameAnimation m_slideAnimation;
    bool m_slideHidesOnCompletion = false;
    std::optional<QPointF> m_restingOrigin;
    std::optional<double> m_expandedHeight;
};
