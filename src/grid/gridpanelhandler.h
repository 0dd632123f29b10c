#pragma once

#include "horizontalonlypanel.h"
#include "panelanimation.h"
#include "plotboardpost.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class AppModel;
class FixedGridContainerView;
class PanelStack;
class SidebarPanelHandler;
class QQmlEngine;

// The grid panel: opens out of the sidebar's side (laid out once at its final size while the
// panel grows), follows the sidebar, is dragged sideways by its toolbar, and in edit mode widens
// while the sidebar shrinks to its header. Its view hands picks and taps back here. Main thread
// only.
class GridPanelHandler : public QObject {
    Q_OBJECT

public:
    static constexpr double expansionAnimationDuration = 0.18;

    GridPanelHandler(QQmlEngine* engine, AppModel* model, AnimationClock* animationClock,
                     SidebarPanelHandler* sidebar, PanelStack* stack, QObject* parent = nullptr);
    ~GridPanelHandler() override;

    ExpandedPlotboardPanel* panel() const { return m_panel; }
    ExpandedPlotboardPanel* makePanelIfNeeded();
    bool isAnimatingExpansion() const { return m_expansionTimer.isActive(); }
    double horizontalOffset() const { return m_horizontalOffset; }

    // The sidebar's grid button.
    Q_INVOKABLE void toggleExpandedMode();
    // A card picked in the grid: the post is selected, assigned and opened, and the grid folds.
    Q_INVOKABLE void selectPost(const QString& postID, const QString& sectionID);
    void selectPost(const PlotboardPost& post, const QString& sectionID);
    Q_INVOKABLE void emptyAreaTapped();

    // Places the open grid beside the sidebar, where it is now.
    void fitToSidebar();
    // Folds the grid; the sidebar minimises once it has.
    void collapseThenMinimizeSidebar();
    // The model's edit mode changed: the sidebar and the grid resize together.
    void editModeDidChange(bool editing);
    // The edit-mode resize, stepped by the sidebar's animation.
    bool isEditResizing() const { return m_editTargetFrame.has_value(); }
    void stepEditResize(double progress);
    void endEditResize() { m_editTargetFrame.reset(); }

private:
    void setFrame(const QRectF& frame);
    void draggedTo(double x);
    void startExpansionAnimation(const QRectF& from, const QRectF& to, bool expanding);
    void stepExpansionAnimation();
    void finishExpansionAnimation();

    QQmlEngine* m_engine;
    AppModel* m_model;
    AnimationClock* m_animationClock;
    SidebarPanelHandler* m_sidebar;
    PanelStack* m_stack;
    QPointer<ExpandedPlotboardPanel> m_panel;
    QPointer<FixedGridContainerView> m_containerView;

    QTimer m_expansionTimer;
    FrameAnimation m_expansionAnimation;
    bool m_expansionIsExpanding = false;
    QRectF m_editStartFrame;
    std::optional<QRectF> m_editTargetFrame;
    bool m_shouldMinimizeSidebarAfterCollapse = false;
    double m_horizontalOffset = 0;
};
