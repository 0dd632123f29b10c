// The sidebar panel: launch, screen fitting, the spring resize and minimise / restore.
#include "sidebarpanelhandler.h"

#include "appmodel.h"
#include "gridpanelhandler.h"
#include "panelgeometry.h"
#include "paneltoggles.h"
#include "screenspace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlEngine>

using namespace PanelRect;

SidebarPanelHandler::SidebarPanelHandler(QQmlEngine* engine, AppModel* model,
                                         AnimationClock* animationClock, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_model(model)
    , m_animationClock(animationClock) {
    // Qt's default coarse timers may be off by some percent, which would show as uneven motion.
    for (QTimer* timer : {&m_resizeTimer, &m_animationTimer})
        timer->setTimerType(Qt::PreciseTimer);
    // Whole-number division gives 16 ms. The steps ask the clock for the time, so this sets how
    // often frames are drawn, not how long the resize lasts.
    m_resizeTimer.setInterval(1000 / 60);
    // 1/240 s, as close as the timer allows.
    m_animationTimer.setInterval(4);
    connect(&m_resizeTimer, &QTimer::timeout, this, &SidebarPanelHandler::stepSpringResize);
    connect(&m_animationTimer, &QTimer::timeout, this, &SidebarPanelHandler::stepAnimation);
    m_screenSettleTimer.setSingleShot(true);
    m_screenSettleTimer.setTimerType(Qt::PreciseTimer);
    m_screenSettleTimer.setInterval(int(PanelConstants::screenSettleSeconds * 1000));
    connect(&m_screenSettleTimer, &QTimer::timeout, this,
            &SidebarPanelHandler::screenSettleTimerFired);
}

SidebarPanelHandler::~SidebarPanelHandler() {
    // The panel belongs to this handler; deleting a null pointer does nothing if none was made.
    delete m_anchor.panel();
}

HorizontalOnlyPanel* SidebarPanelHandler::makePanel(QObject* viewDelegate) {
    const ScreenList screens = ScreenSpace::screens();
    const QRectF visible =
        screens.isEmpty() ? PanelConstants::fallbackVisibleFrame : screens.first().visibleFrame;

    auto* panel = new HorizontalOnlyPanel(m_engine);
    panel->setMinimumSize(QSize(int(PanelConstants::sidebarMinimumWidth),
                                int(PanelConstants::minimizedSidebarHeight)));
    panel->setTitle(QStringLiteral("Plotboard"));
    // The panel's callbacks hold a guarded pointer, so a call after the handler is gone does
    // nothing harmful.
    const QPointer<SidebarPanelHandler> self(this);
    panel->onHorizontalDragEnded = [self] {
        if (self)
            self->dragEnded();
    };
    panel->willResize = [self](QSizeF proposed) {
        // The anchor gets the panel only further down, so sizes proposed during the setup pass
        // through unchanged.
        if (!self || !self->panel())
            return proposed;
        return PanelGeometry::sidebarWillResize(
            proposed, self->m_isFittingToScreen || self->isAnimating(),
            self->m_model->isSidebarMinimized(), self->m_anchor.visibleFrame().height());
    };
    // Must come before setSource, which creates the root object with these properties.
    panel->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model)},
                                 {QStringLiteral("delegate"), QVariant::fromValue(viewDelegate)}});
    panel->setSource(QUrl(QStringLiteral("qrc:/Plotboard/ContentView.qml")));
    // Flush with the screen's right edge but for the margin, and as tall as the visible area.
    panel->setFrameIgnoringLock(
        QRectF(maxX(visible) - PanelConstants::sidebarWidth - PanelConstants::sidebarEdgeMargin,
               minY(visible), PanelConstants::sidebarWidth, visible.height()));
    panel->locksVerticalMovement = true;
    m_anchor.setPanel(panel);
    m_lastX = panel->frame().x();

    // Connected after the first placement and after m_lastX is set, so position signals sent
    // during the setup are not taken for a drag.
    connect(panel, &QWindow::xChanged, this, &SidebarPanelHandler::didMove);
    connect(panel, &QWindow::screenChanged, this, &SidebarPanelHandler::didChangeScreen);
    // Closing the sidebar ends the program.
    panel->windowWillClose = [] {
        // Queued, so the close is handled to its end before the event loop stops.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return panel;
}

// --- Screen fitting ---

QPointF SidebarPanelHandler::mouseLocation() const {
    if (mouseLocationOverride)
        return *mouseLocationOverride;
    // Qt gives the cursor in its own global coordinates; a rectangle of no size carries the point
    // through the conversion to panel coordinates.
    return ScreenSpace::fromQt(QRectF(QCursor::pos(), QSizeF(0, 0)), ScreenSpace::primaryGeometry())
        .topLeft();
}

std::optional<ScreenDescription> SidebarPanelHandler::intendedScreen() const {
    if (!panel())
        return std::nullopt;
    return PanelGeometry::intendedScreenForSidebar(panel()->frame(), mouseLocation(),
                                                   ScreenSpace::screens(), m_anchor.screen());
}

void SidebarPanelHandler::fitToCurrentScreen(
    const std::optional<ScreenDescription>& preferredScreen) {
    HorizontalOnlyPanel* own = panel();
    // One resize at a time: a fit asked for while another or a minimise animation runs is dropped
    // here. Callers that need it later must keep it, as screenSettleTimerFired does.
    if (m_isFittingToScreen || isAnimating() || !own)
        return;
    const std::optional<ScreenDescription> screen =
        preferredScreen ? preferredScreen : m_anchor.screen();
    if (!screen)
        return;
    const PanelGeometry::FitDecision fit = PanelGeometry::fitSidebarToScreen(
        own->frame(), own->minimumWidth(), m_model->isSidebarMinimized(), *screen,
        ScreenSpace::screens());
    switch (fit.kind) {
    case PanelGeometry::FitDecision::Kind::refitGridOnly:
        m_grid->fitToSidebar();
        return;
    case PanelGeometry::FitDecision::Kind::spring:
        startSpringResize(fit.target);
        return;
    case PanelGeometry::FitDecision::Kind::setFrame:
        // Setting the frame can call didMove at once; with the flag up it only records the
        // position. The grid is therefore refitted explicitly afterwards.
        m_isFittingToScreen = true;
        own->setFrameIgnoringLock(fit.target);
        m_isFittingToScreen = false;
        m_grid->fitToSidebar();
        return;
    }
}

void SidebarPanelHandler::didMove() {
    if (!panel())
        return;
    const double dx = panel()->frame().x() - m_lastX;
    // Updated before the early return, so the program's own moves never count towards a drag. If
    // an animation goes from 100 to 140 and the person then drags to 143, dx is 3, not 43.
    m_lastX = panel()->frame().x();
    if (m_isFittingToScreen || isAnimating() || panel()->isApplyingFrame())
        return;
    // setGrid must have been called before the sidebar first moves, as the grid is used here
    // without a check.
    m_grid->fitToSidebar();
    if (dx != 0)
        emit draggedSideways(dx);
    m_screenSettleTimer.start(); // restarted by every move: fires once movement stops
}

void SidebarPanelHandler::screenSettleTimerFired() {
    const auto screen = intendedScreen();
    if (!screen)
        return;
    // The screen is worked out now, from the present frame and mouse, and kept until
    // finishSpringResize picks it up.
    if (m_isFittingToScreen || isAnimating())
        m_pendingScreenAfterHorizontalDrag = screen;
    else
        fitToCurrentScreen(screen);
}

void SidebarPanelHandler::dragEnded() {
    // The drag's end settles the matter at once; a timer left running would fit a second time.
    m_screenSettleTimer.stop();
    screenSettleTimerFired();
}

void SidebarPanelHandler::didChangeScreen() {
    fitToCurrentScreen();
}

void SidebarPanelHandler::startSpringResize(const QRectF& target) {
    // A new resize replaces a running one and starts from the frame as it is now, so the panel
    // does not jump.
    m_resizeTimer.stop();
    m_resizeAnimation = FrameAnimation{panel()->frame(),
                                       target,
                                       m_animationClock->seconds(),
                                       resizeAnimationDuration,
                                       FrameAnimation::Curve::dampedSpring,
                                       1.0 / 60};
    // Stays up until finishSpringResize, which keeps didMove and further fits out of the way
    // between the timer's steps.
    m_isFittingToScreen = true;
    m_resizeTimer.start();
}

void SidebarPanelHandler::stepSpringResize() {
    HorizontalOnlyPanel* own = panel();
    if (!own)
        return finishSpringResize();
    const double now = m_animationClock->seconds();
    const QRectF current = own->frame();
    // Only the vertical part is animated: x and width are read back from the panel at each step,
    // so a sideways move during the spring is kept.
    own->setFrameIgnoringLock(m_resizeAnimation.verticalFrameAt(now, current.x(), current.width()));
    if (m_resizeAnimation.isFinished(now))
        finishSpringResize();
}

void SidebarPanelHandler::finishSpringResize() {
    m_resizeTimer.stop();
    // Must be cleared before the pending fit, which would otherwise return at once.
    m_isFittingToScreen = false;
    if (m_pendingScreenAfterHorizontalDrag) {
        // Copied and cleared first, so the fit cannot run twice for the same request and a screen
        // noted during it is not wiped.
        const auto screen = m_pendingScreenAfterHorizontalDrag;
        m_pendingScreenAfterHorizontalDrag.reset();
        fitToCurrentScreen(screen);
    }
}

// --- Minimise and restore ---

void SidebarPanelHandler::toggleMinimized() {
    // The decision is made from a snapshot, and this function only carries it out. Without a
    // panel, the sidebar frame stays at its default and hasSidebar is false.
    PanelToggles::State state;
    state.hasSidebar = panel();
    state.isExpanded = m_model->isExpanded();
    state.isSidebarMinimized = m_model->isSidebarMinimized();
    state.isEditingGrid = m_model->isEditingGrid();
    state.sidebarAnimationRunning = isAnimating();
    state.expansionRunning = m_grid->isAnimatingExpansion();
    state.hasGridPanel = m_grid->panel();
    if (panel())
        state.sidebarFrame = panel()->frame();
    state.visibleFrame = m_anchor.visibleFrame();
    const PanelToggles::MinimizeAction action = PanelToggles::toggleSidebarMinimized(state);
    using Kind = PanelToggles::MinimizeAction::Kind;
    switch (action.kind) {
    case Kind::none:
        return;
    case Kind::leaveEditMode:
        m_model->setEditingGrid(false);
        return;
    case Kind::restore:
        // Restoring clears the flag before the animation, while minimising sets it only in
        // finishAnimation. The model thus says "not minimised" throughout both.
        m_model->setSidebarMinimized(false);
        startAnimation(action.from, action.to, true, action.duration);
        return;
    case Kind::collapseGridFirst:
        m_grid->collapseThenMinimizeSidebar();
        return;
    case Kind::minimize:
        startAnimation(action.from, action.to, false, action.duration);
        return;
    }
}

void SidebarPanelHandler::startAnimation(const QRectF& from, const QRectF& to, bool restoring,
                                         double duration) {
    // An edit resize of the grid takes smoothstep whichever way the sidebar goes; otherwise the
    // direction picks the curve.
    const FrameAnimation::Curve curve = m_grid->isEditResizing() ? FrameAnimation::Curve::smoothstep
                                        : restoring ? FrameAnimation::Curve::easeOutQuartic
                                                    : FrameAnimation::Curve::easeInBlend;
    m_animation = FrameAnimation{from, to, m_animationClock->seconds(), duration, curve, 1.0 / 240};
    // Decides what finishAnimation does: with false, the sidebar is marked minimised at the end.
    // Any animation that should leave it open must pass true.
    m_animationIsRestoring = restoring;
    m_animationTimer.start();
}

void SidebarPanelHandler::stopAnimations() {
    // Only the timers stop. Neither finish function runs, so the fitting flag, the model's
    // minimised state and the grid's edit resize stay as they were.
    m_animationTimer.stop();
    m_resizeTimer.stop();
}

void SidebarPanelHandler::stepAnimation() {
    HorizontalOnlyPanel* own = panel();
    if (!own)
        return finishAnimation();
    const double now = m_animationClock->seconds();
    own->setFrameIgnoringLock(m_animation.frameAt(now));
    // The grid gets the curve's value for the same instant as the sidebar's frame, so the two
    // edges move together.
    m_grid->stepEditResize(m_animation.curveValue(now));
    if (m_animation.isFinished(now))
        finishAnimation();
}

void SidebarPanelHandler::finishAnimation() {
    // Stopped first, because isAnimating() reads this timer and would still report a running
    // animation to the calls below.
    m_animationTimer.stop();
    m_grid->endEditResize();
    // The flag stays up if the grid is still expanding, so that moves in the meantime are not
    // taken for drags.
    m_isFittingToScreen = m_grid->isAnimatingExpansion();
    if (!m_animationIsRestoring)
        m_model->setSidebarMinimized(true);
    // Comes last, when the sidebar's frame and the model's minimised state are both final.
    m_grid->fitToSidebar();
}
