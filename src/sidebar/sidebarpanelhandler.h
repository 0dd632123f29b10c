#pragma once

#include "horizontalonlypanel.h"
#include "panelanimation.h"
#include "screendescription.h"
#include "sidebaranchor.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class AppModel;
class GridPanelHandler;
class QQmlEngine;

// The sidebar panel: made at launch at the right of the main screen, moved only sideways, fitted
// to the screen it comes to rest on (with a spring when its height changes), minimised to its
// header and restored. The grid opens out of it (GridPanelHandler), and the two keep in step:
// the sidebar refits the grid when it moves and folds the grid before it minimises; the grid's
// edit mode resizes both in one animation. Main thread only.
class SidebarPanelHandler : public QObject {
    Q_OBJECT

public:
    static constexpr double resizeAnimationDuration = 0.58;

    SidebarPanelHandler(QQmlEngine* engine, AppModel* model, AnimationClock* animationClock,
                        QObject* parent = nullptr);
    ~SidebarPanelHandler() override;

    void setGrid(GridPanelHandler* grid) { m_grid = grid; }

    // Makes the sidebar and shows it; `viewDelegate` takes the view's buttons.
    HorizontalOnlyPanel* makePanel(QObject* viewDelegate);
    HorizontalOnlyPanel* panel() const { return m_anchor.panel(); }
    // Where the sidebar is, for the panels placed beside it.
    const SidebarAnchor* anchor() const { return &m_anchor; }

    bool isFittingToScreen() const { return m_isFittingToScreen; }
    void setFittingToScreen(bool fitting) { m_isFittingToScreen = fitting; }
    bool isAnimating() const { return m_animationTimer.isActive(); }
    bool isSpringResizing() const { return m_resizeTimer.isActive(); }

    // The sidebar's minimise button.
    void toggleMinimized();
    // Moves the sidebar's frame from `from` to `to`; the grid's edit-mode resize rides along.
    void startAnimation(const QRectF& from, const QRectF& to, bool restoring, double duration);
    void stopAnimations();
    void stopSpringResize() { m_resizeTimer.stop(); }

    // Screen fitting.
    std::optional<ScreenDescription> intendedScreen() const;
    void fitToCurrentScreen(const std::optional<ScreenDescription>& preferredScreen = std::nullopt);
    void didMove();
    void dragEnded();
    void didChangeScreen();

    // The mouse position in panel coordinates (tests set it).
    std::optional<QPointF> mouseLocationOverride;

signals:
    // The person moved the sidebar sideways by `dx` points (not the app's own fitting or
    // animations); the panels placed beside it go along.
    void draggedSideways(double dx);

private:
    QPointF mouseLocation() const;
    void startSpringResize(const QRectF& target);
    void stepSpringResize();
    void finishSpringResize();
    void stepAnimation();
    void finishAnimation();
    void screenSettleTimerFired();

    QQmlEngine* m_engine;
    AppModel* m_model;
    AnimationClock* m_animationClock;
    GridPanelHandler* m_grid = nullptr;
    SidebarAnchor m_anchor;

    bool m_isFittingToScreen = false;
    QTimer m_resizeTimer;
    FrameAnimation m_resizeAnimation;
    QTimer m_animationTimer;
    FrameAnimation m_animation;
    bool m_animationIsRestoring = false;
    std::optional<ScreenDescription> m_pendingScreenAfterHorizontalDrag;
    QTimer m_screenSettleTimer;
    double m_lastX = 0; // where the last move left the sidebar
};
