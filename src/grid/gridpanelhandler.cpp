// The grid panel: opening and folding, following the sidebar, the sideways drag, the edit-mode
// resize, and what the grid's view hands back.
#include "gridpanelhandler.h"

#include "appmodel.h"
#include "fixedgridcontainerview.h"
#include "panelgeometry.h"
#include "panelstack.h"
#include "paneltoggles.h"
#include "screenspace.h"
#include "sidebarpanelhandler.h"

#include <QQmlEngine>
#include <QQuickItem>

GridPanelHandler::GridPanelHandler(QQmlEngine* engine, AppModel* model,
                                   AnimationClock* animationClock, SidebarPanelHandler* sidebar,
                                   PanelStack* stack, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_model(model)
    , m_animationClock(animationClock)
    , m_sidebar(sidebar)
    , m_stack(stack) {
    m_expansionTimer.setTimerType(Qt::PreciseTimer);
    // 1/240 s, as close as the timer allows.
    m_expansionTimer.setInterval(4);
    // A tick only prompts a step. The panel's place comes from the animation clock, so late ticks
    // make the motion coarser but not longer.
    connect(&m_expansionTimer, &QTimer::timeout, this, &GridPanelHandler::stepExpansionAnimation);
}

GridPanelHandler::~GridPanelHandler() {
    // The handler owns the panel; if the grid was never opened this deletes null, which does
    // nothing.
    delete m_panel;
}

// Builds the panel at the first opening and keeps it for later ones, since folding only hides it.
ExpandedPlotboardPanel* GridPanelHandler::makePanelIfNeeded() {
    if (m_panel)
        return m_panel;
    auto* grid = new ExpandedPlotboardPanel(m_engine);
    grid->setTitle(QStringLiteral("Plotboard grid"));
    // The callbacks are stored in the panel, so they hold a guarded pointer and do nothing once
    // the handler is gone.
    const QPointer<GridPanelHandler> self(this);
    grid->onDoubleClick = [self] {
        if (self && self->m_model->isExpanded())
            self->toggleExpandedMode();
    };
    grid->onHorizontalDrag = [self](double x) {
        if (self)
            self->draggedTo(x);
    };
    // Has to precede setSource(), which creates the root item with these values.
    grid->setInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(m_model)},
         {QStringLiteral("delegate"), QVariant::fromValue(static_cast<QObject*>(this))}});
    grid->setSource(QUrl(QStringLiteral("qrc:/Plotboard/GridPanelContent.qml")));
    // If the content fails to load, m_containerView stays unset, which is why its users test it
    // first.
    if (QQuickItem* root = grid->rootObject())
        m_containerView = root->findChild<FixedGridContainerView*>();
    m_panel = grid;
    return grid;
}

// Places the grid from the sidebar's present frame. It holds back while either panel is animated,
// because the animation sets the frames then; finishExpansionAnimation() calls it after an
// opening.
void GridPanelHandler::fitToSidebar() {
    HorizontalOnlyPanel* sidebar = m_sidebar->panel();
    if (!m_model->isExpanded() || isAnimatingExpansion() || m_sidebar->isAnimating() || !sidebar ||
        !m_panel)
        return;
    const auto screen = m_sidebar->anchor()->screenOrMain();
    if (!screen)
        return;
    setFrame(PanelGeometry::expandedGridFrame(sidebar->frame(), screen->visibleFrame,
                                              m_model->isEditingGrid(), m_horizontalOffset));
}

// Resizes the content along with the panel, unlike stepExpansionAnimation(), which changes only
// the panel. Callers must have checked m_panel.
void GridPanelHandler::setFrame(const QRectF& frame) {
    if (m_containerView)
        m_containerView->setFixedContentSize(frame.size());
    m_panel->setFrame(frame);
}

void GridPanelHandler::draggedTo(double x) {
    if (!m_model->isExpanded() || isAnimatingExpansion() || m_sidebar->isAnimating() || !m_panel)
        return;
    // The drag is kept as an offset, not as a frame, so that later fits, openings and edit resizes
    // can take it into account.
    m_horizontalOffset =
        PanelGeometry::gridOffsetAfterDrag(x, m_panel->frame(), m_horizontalOffset,
                                           m_panel->screenDescription(), ScreenSpace::screens());
    fitToSidebar();
}

// --- Opening and folding ---

void GridPanelHandler::toggleExpandedMode() {
    HorizontalOnlyPanel* sidebar = m_sidebar->panel();
    const auto screen = m_sidebar->anchor()->screenOrMain();
    // PanelToggles sees only this snapshot. Frames of a missing sidebar, panel or screen stay at
    // their defaults, so the has... flags must be set along with them.
    PanelToggles::State state;
    state.hasSidebar = sidebar;
    state.hasGridPanel = m_panel;
    state.isExpanded = m_model->isExpanded();
    state.isSidebarMinimized = m_model->isSidebarMinimized();
    state.expansionRunning = isAnimatingExpansion();
    state.hasScreen = screen.has_value();
    if (sidebar)
        state.sidebarFrame = sidebar->frame();
    if (m_panel)
        state.gridFrame = m_panel->frame();
    if (screen)
        state.visibleFrame = screen->visibleFrame;
    state.gridHorizontalOffset = m_horizontalOffset;
    const PanelToggles::ExpansionAction action = PanelToggles::toggleExpandedMode(state);
    switch (action.kind) {
    case PanelToggles::ExpansionAction::Kind::none:
        return;
    case PanelToggles::ExpansionAction::Kind::collapse:
        m_model->setEditingGrid(false);
        m_model->cancelGridDrag();
        startExpansionAnimation(action.from, action.to, false);
        return;
    case PanelToggles::ExpansionAction::Kind::expand:
        break;
    }
    ExpandedPlotboardPanel* grid = makePanelIfNeeded();
    // The grid is laid out once at its final size; only the panel grows.
    if (m_containerView) {
        m_containerView->setFixedContentSize(action.to.size());
        // Asks for a layout before the next frame even if the size is the same as at the last
        // opening.
        m_containerView->polish();
    }
    // The start frame is set before show(), so the panel does not appear for a moment where it
    // last stood.
    grid->setFrame(action.from);
    grid->show();
    // While open, the grid is above the other panels and under the sidebar.
    m_stack->setGridOpen(grid, sidebar, true);
    m_model->setEditingGrid(false);
    m_model->cancelGridDrag();
    // Set at the start of an opening but cleared only at the end of a fold, so the model counts as
    // expanded during both animations.
    m_model->setIsExpanded(true);
    startExpansionAnimation(action.from, action.to, true);
}

void GridPanelHandler::collapseThenMinimizeSidebar() {
    // Raised before the toggle because the minimizing has to wait for the fold:
    // finishExpansionAnimation() reads the flag and clears it.
    m_shouldMinimizeSidebarAfterCollapse = true;
    toggleExpandedMode();
}

void GridPanelHandler::startExpansionAnimation(const QRectF& from, const QRectF& to,
                                               bool expanding) {
    // The end frame is already fixed, so a sidebar dragged meanwhile would leave the grid heading
    // for the wrong place.
    if (HorizontalOnlyPanel* sidebar = m_sidebar->panel())
        sidebar->allowsHorizontalDragging = false;
    // Without a target stepEditResize() returns early, so a resize still under way cannot set the
    // frame against this animation.
    m_editTargetFrame.reset();
    m_sidebar->stopSpringResize();
    m_expansionAnimation = FrameAnimation{from,
                                          to,
                                          m_animationClock->seconds(),
                                          expansionAnimationDuration,
                                          expanding ? FrameAnimation::Curve::easeOutQuartic
                                                    : FrameAnimation::Curve::easeInBlend,
                                          1.0 / 240};
    // The finish needs the direction: an opening ends in a fit to the sidebar, a fold in hiding
    // the panel.
    m_expansionIsExpanding = expanding;
    m_sidebar->setFittingToScreen(true);
    m_expansionTimer.start();
}

void GridPanelHandler::stepExpansionAnimation() {
    // With the panel gone there is nothing to move, but the finish still has to stop the timer and
    // settle the model.
    if (!m_panel)
        return finishExpansionAnimation();
    // Read once, so that the frame and the test for the end belong to the same moment.
    const double now = m_animationClock->seconds();
    m_panel->setFrame(m_expansionAnimation.frameAt(now));
    if (m_expansionAnimation.isFinished(now))
        finishExpansionAnimation();
}

void GridPanelHandler::finishExpansionAnimation() {
    m_expansionTimer.stop();
    m_sidebar->setFittingToScreen(false);
    if (HorizontalOnlyPanel* sidebar = m_sidebar->panel())
        sidebar->allowsHorizontalDragging = true;
    if (m_expansionIsExpanding) {
        // Catches up with sidebar changes that fitToSidebar() passed over while the animation ran.
        fitToSidebar();
        return;
    }
    if (m_panel) {
        m_panel->hide();
        m_stack->setGridOpen(m_panel, m_sidebar->panel(), false);
    }
    m_model->setExpanded(false);
    if (m_shouldMinimizeSidebarAfterCollapse) {
        m_shouldMinimizeSidebarAfterCollapse = false;
        // Queued, so the minimizing starts from the event loop after this step has returned. With
        // the sidebar handler as the receiver, the call is dropped if that is destroyed first.
        QMetaObject::invokeMethod(m_sidebar, &SidebarPanelHandler::toggleMinimized,
                                  Qt::QueuedConnection);
    }
}

// --- Edit mode: the sidebar shrinks to its header while the grid widens ---

void GridPanelHandler::editModeDidChange(bool editing) {
    HorizontalOnlyPanel* sidebar = m_sidebar->panel();
    if (!sidebar)
        return;
    // Whatever is running stops where it stands, and the frames read below are the ones the resize
    // starts from.
    m_sidebar->stopAnimations();
    m_expansionTimer.stop();
    m_shouldMinimizeSidebarAfterCollapse = false;
    if (!editing)
        m_model->setSidebarMinimized(false);
    PanelToggles::State state;
    state.isExpanded = m_model->isExpanded();
    state.hasGridPanel = m_panel;
    if (m_panel)
        state.gridFrame = m_panel->frame();
    state.sidebarFrame = sidebar->frame();
    state.visibleFrame = m_sidebar->anchor()->visibleFrame();
    state.gridHorizontalOffset = m_horizontalOffset;
    const PanelToggles::EditModeResize resize = PanelToggles::editModeResize(state, editing);
    if (!resize.happens)
        return;
    // The grid has no timer for this resize: its frames are stored before the sidebar's animation
    // starts, and stepEditResize() places the grid between them.
    m_editTargetFrame = resize.gridTo;
    if (resize.gridFrom)
        m_editStartFrame = *resize.gridFrom;
    m_sidebar->setFittingToScreen(true);
    m_sidebar->startAnimation(resize.sidebarFrom, resize.sidebarTo, resize.restoring,
                              resize.duration);
}

void GridPanelHandler::stepEditResize(double progress) {
    if (!m_editTargetFrame || !m_panel)
        return;
    const QRectF& from = m_editStartFrame;
    const QRectF& to = *m_editTargetFrame;
    // A straight blend: from 300 to 500, progress 0.25 gives 350. Easing has to be in the progress
    // already, and nothing limits it, so 1.1 goes past the target to 520.
    const auto between = [progress](double a, double b) {
        return a + (b - a) * progress;
    };
    // The grid is laid out anew at every step, as it widens or narrows.
    setFrame(QRectF(between(from.x(), to.x()), between(from.y(), to.y()),
                    between(from.width(), to.width()), between(from.height(), to.height())));
}

// --- What the grid's view hands back ---

void GridPanelHandler::selectPost(const QString& postID, const QString& sectionID) {
    bool ok = false;
    // Failed conversions return 0, so ok is tested before each lookup to keep 0 from being taken
    // for an id.
    const qint64 id = postID.toLongLong(&ok);
    // A past show's post only opens: it is nobody's to present now, and the grid stays on the
    // show.
    if (m_model->isViewingPastShow()) {
        if (const auto post = ok ? m_model->viewedShowPost(id) : std::nullopt)
            m_model->openURL(post->destinationURL);
        return;
    }
    // An id that finds no post ends here, with the selection unchanged.
    if (const auto post = ok ? m_model->post(id) : std::nullopt)
        selectPost(*post, sectionID);
}

void GridPanelHandler::selectPost(const PlotboardPost& post, const QString& sectionID) {
    m_model->setSelectedSectionID(sectionID);
    m_model->setSelectedPostID(post.id);
    // The section target is cleared as the post's is set, which leaves the sidebar a single place
    // to scroll to.
    m_model->setSidebarScrollTargetSectionID(std::nullopt);
    m_model->setSidebarScrollTargetPostID(post.id);
    m_model->assignSelectedPerson(post);
    m_model->openURL(post.destinationURL);
    // Toggling a folded grid would ask to open it, hence the test.
    if (m_model->isExpanded())
        toggleExpandedMode();
}

// Folds only in plain viewing, so that a click beside a card neither ends editing nor closes a
// past show.
void GridPanelHandler::emptyAreaTapped() {
    if (m_model->isExpanded() && !m_model->isEditingGrid() && !m_model->isViewingPastShow())
        toggleExpandedMode();
}
