#include "appdelegate.h"

#include "adreadtrackermodel.h"
#include "appmodel.h"
#include "horizontalonlypanel.h"
#include "panelgeometry.h"
#include "paneltoggles.h"
#include "screenspace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <qcoro/qcorotask.h>

using namespace PanelRect;

AppDelegate::AppDelegate(Clock* clock, AnimationClock* animationClock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_animationClock(animationClock)
    , m_engine(std::make_unique<QQmlEngine>())
    , m_model(new AppModel(clock, this))
    , m_adReadTracker(new AdReadTrackerModel(clock, this)) {
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // The sidebar's close button quits through the engine (Qt.quit()); that ends the program.
    connect(m_engine.get(), &QQmlEngine::quit, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    for (QTimer* timer : {&m_resizeAnimationTimer, &m_sidebarAnimationTimer})
        timer->setTimerType(Qt::PreciseTimer);
    m_resizeAnimationTimer.setInterval(1000 / 60);
    m_sidebarAnimationTimer.setInterval(4); // 1/240 s, as close as the timer allows
    connect(&m_resizeAnimationTimer, &QTimer::timeout, this, &AppDelegate::stepSpringResize);
    connect(&m_sidebarAnimationTimer, &QTimer::timeout, this, &AppDelegate::stepSidebarAnimation);
    m_screenSettleTimer.setSingleShot(true);
    m_screenSettleTimer.setTimerType(Qt::PreciseTimer);
    m_screenSettleTimer.setInterval(int(screenSettleSeconds * 1000));
    connect(&m_screenSettleTimer, &QTimer::timeout, this, &AppDelegate::screenSettleTimerFired);
}

AppDelegate::~AppDelegate() {
    delete m_panel;
}

std::optional<ScreenDescription> AppDelegate::sidebarScreen() const {
    if (m_panel)
        return m_panel->screenDescription();
    return std::nullopt;
}

QRectF AppDelegate::sidebarVisibleFrame() const {
    if (const auto screen = sidebarScreen())
        return screen->visibleFrame;
    const ScreenList screens = ScreenSpace::screens();
    return screens.isEmpty() ? PanelConstants::fallbackVisibleFrame : screens.first().visibleFrame;
}

void AppDelegate::applicationDidFinishLaunching() {
    const ScreenList screens = ScreenSpace::screens();
    const QRectF visible =
        screens.isEmpty() ? PanelConstants::fallbackVisibleFrame : screens.first().visibleFrame;

    auto* panel = new HorizontalOnlyPanel(m_engine.get());
    panel->setMinimumSize(QSize(int(PanelConstants::sidebarMinimumWidth),
                                int(PanelConstants::minimizedSidebarHeight)));
    panel->setTitle(QStringLiteral("Plotboard"));
    const QPointer<AppDelegate> self(this);
    panel->onHorizontalDragEnded = [self] {
        if (self)
            self->sidebarDragEnded();
    };
    panel->willResize = [self](QSizeF proposed) {
        if (!self || !self->m_panel)
            return proposed;
        return PanelGeometry::sidebarWillResize(
            proposed, self->m_isFittingPanelToScreen || self->isAnimatingSidebar(),
            self->m_model->isSidebarMinimized(), self->sidebarVisibleFrame().height());
    };
    panel->setInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(m_model)},
         {QStringLiteral("delegate"), QVariant::fromValue(static_cast<QObject*>(this))}});
    panel->setSource(QUrl(QStringLiteral("qrc:/Plotboard/ContentView.qml")));
    panel->setFrameIgnoringLock(
        QRectF(maxX(visible) - PanelConstants::sidebarWidth - PanelConstants::sidebarEdgeMargin,
               minY(visible), PanelConstants::sidebarWidth, visible.height()));
    panel->locksVerticalMovement = true;
    m_panel = panel;

    connect(panel, &QWindow::xChanged, this, &AppDelegate::sidebarDidMove);
    connect(panel, &QWindow::screenChanged, this, &AppDelegate::sidebarDidChangeScreen);
    // Closing the sidebar ends the program.
    panel->windowWillClose = [] {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };

    m_model->gridEditModeDidChange = [self](bool editing) {
        if (self)
            self->gridEditModeDidChange(editing);
    };
    m_model->pageSubmissionsDidChange = [self] {
        if (self)
            self->updateSendingPanels();
    };
    panel->show();
    panel->raise();
    panel->requestActivate();
    m_model->selectedSettingsPersonDidChange = [self](SettingsPerson person) {
        if (self)
            self->updateAdReadPanel(person);
    };
    updateAdReadPanel(m_model->selectedSettingsPerson());
}

bool AppDelegate::applicationShouldHandleReopen() {
    if (m_panel) {
        m_panel->show();
        m_panel->raise();
        m_panel->requestActivate();
    }
    updateAdReadPanel(m_model->selectedSettingsPerson());
    return true;
}

void AppDelegate::goToPersonPost(const QString& person) {
    if (const auto chosen = SettingsPerson::fromRawValue(person))
        goToPersonPost(*chosen);
}

void AppDelegate::goToPersonPost(SettingsPerson person) {
    auto task = [](QPointer<AppDelegate> self, SettingsPerson person) -> QCoro::Task<> {
        const bool opened = co_await self->m_model->openLatestPost(person);
        if (self && opened && self->m_model->isExpanded())
            self->toggleExpandedMode();
    };
    task(QPointer<AppDelegate>(this), person);
}

// --- Screen fitting ---

QPointF AppDelegate::mouseLocation() const {
    if (mouseLocationOverride)
        return *mouseLocationOverride;
    return ScreenSpace::fromQt(QRectF(QCursor::pos(), QSizeF(0, 0)), ScreenSpace::primaryGeometry())
        .topLeft();
}

std::optional<ScreenDescription> AppDelegate::intendedScreenForSidebar() const {
    if (!m_panel)
        return std::nullopt;
    return PanelGeometry::intendedScreenForSidebar(m_panel->frame(), mouseLocation(),
                                                   ScreenSpace::screens(), sidebarScreen());
}

void AppDelegate::fitPanelToCurrentScreen(const std::optional<ScreenDescription>& preferredScreen) {
    if (m_isFittingPanelToScreen || isAnimatingSidebar() || !m_panel)
        return;
    const std::optional<ScreenDescription> screen =
        preferredScreen ? preferredScreen : sidebarScreen();
    if (!screen)
        return;
    const PanelGeometry::FitDecision fit = PanelGeometry::fitSidebarToScreen(
        m_panel->frame(), m_panel->minimumWidth(), m_model->isSidebarMinimized(), *screen,
        ScreenSpace::screens());
    switch (fit.kind) {
    case PanelGeometry::FitDecision::Kind::refitGridOnly:
        fitGridPanelToSidebar();
        return;
    case PanelGeometry::FitDecision::Kind::spring:
        startSpringResize(fit.target);
        return;
    case PanelGeometry::FitDecision::Kind::setFrame:
        m_isFittingPanelToScreen = true;
        m_panel->setFrameIgnoringLock(fit.target);
        m_isFittingPanelToScreen = false;
        fitGridPanelToSidebar();
        return;
    }
}

void AppDelegate::sidebarDidMove() {
    if (m_isFittingPanelToScreen || isAnimatingSidebar() || !m_panel || m_panel->isApplyingFrame())
        return;
    fitGridPanelToSidebar();
    m_screenSettleTimer.start(); // restarted by every move: fires once movement stops
}

void AppDelegate::screenSettleTimerFired() {
    const auto screen = intendedScreenForSidebar();
    if (!screen)
        return;
    if (m_isFittingPanelToScreen || isAnimatingSidebar())
        m_pendingScreenAfterHorizontalDrag = screen;
    else
        fitPanelToCurrentScreen(screen);
}

void AppDelegate::sidebarDragEnded() {
    m_screenSettleTimer.stop();
    screenSettleTimerFired();
}

void AppDelegate::sidebarDidChangeScreen() {
    fitPanelToCurrentScreen();
}

void AppDelegate::fitGridPanelToSidebar() {
    // The grid panel arrives with its view; until then there is nothing to follow the sidebar.
}

void AppDelegate::startSpringResize(const QRectF& target) {
    m_resizeAnimationTimer.stop();
    m_resizeAnimation = FrameAnimation{m_panel->frame(),
                                       target,
                                       m_animationClock->seconds(),
                                       resizeAnimationDuration,
                                       FrameAnimation::Curve::dampedSpring,
                                       1.0 / 60};
    m_isFittingPanelToScreen = true;
    m_resizeAnimationTimer.start();
}

void AppDelegate::stepSpringResize() {
    if (!m_panel)
        return finishSpringResize();
    const double now = m_animationClock->seconds();
    const QRectF current = m_panel->frame();
    m_panel->setFrameIgnoringLock(
        m_resizeAnimation.verticalFrameAt(now, current.x(), current.width()));
    if (m_resizeAnimation.isFinished(now))
        finishSpringResize();
}

void AppDelegate::finishSpringResize() {
    m_resizeAnimationTimer.stop();
    m_isFittingPanelToScreen = false;
    if (m_pendingScreenAfterHorizontalDrag) {
        const auto screen = m_pendingScreenAfterHorizontalDrag;
        m_pendingScreenAfterHorizontalDrag.reset();
        fitPanelToCurrentScreen(screen);
    }
}

// --- Minimise, restore and the edit-mode resize ---

void AppDelegate::toggleExpandedMode() {
    // The grid panel arrives with its view; the decision is the engine's already.
    PanelToggles::State state;
    state.hasSidebar = m_panel;
    state.isExpanded = m_model->isExpanded();
    state.isSidebarMinimized = m_model->isSidebarMinimized();
    if (PanelToggles::toggleExpandedMode(state).kind ==
        PanelToggles::ExpansionAction::Kind::collapse) {
        m_model->setEditingGrid(false);
        m_model->cancelGridDrag();
        m_model->setExpanded(false);
    }
}

void AppDelegate::toggleSidebarMinimized() {
    PanelToggles::State state;
    state.hasSidebar = m_panel;
    state.isExpanded = m_model->isExpanded();
    state.isSidebarMinimized = m_model->isSidebarMinimized();
    state.isEditingGrid = m_model->isEditingGrid();
    state.sidebarAnimationRunning = isAnimatingSidebar();
    if (m_panel)
        state.sidebarFrame = m_panel->frame();
    state.visibleFrame = sidebarVisibleFrame();
    const PanelToggles::MinimizeAction action = PanelToggles::toggleSidebarMinimized(state);
    using Kind = PanelToggles::MinimizeAction::Kind;
    switch (action.kind) {
    case Kind::none:
        return;
    case Kind::leaveEditMode:
        m_model->setEditingGrid(false);
        return;
    case Kind::restore:
        m_model->setSidebarMinimized(false);
        startSidebarAnimation(action.from, action.to, true, action.duration);
        return;
    case Kind::collapseGridFirst:
        m_shouldMinimizeSidebarAfterGridCollapse = true;
        toggleExpandedMode();
        return;
    case Kind::minimize:
        startSidebarAnimation(action.from, action.to, false, action.duration);
        return;
    }
}

void AppDelegate::startSidebarAnimation(const QRectF& from, const QRectF& to, bool restoring,
                                        double duration) {
    const FrameAnimation::Curve curve = m_editGridAnimationTargetFrame
                                            ? FrameAnimation::Curve::smoothstep
                                        : restoring ? FrameAnimation::Curve::easeOutQuartic
                                                    : FrameAnimation::Curve::easeInBlend;
    m_sidebarAnimation =
        FrameAnimation{from, to, m_animationClock->seconds(), duration, curve, 1.0 / 240};
    m_sidebarAnimationIsRestoring = restoring;
    m_sidebarAnimationTimer.start();
}

void AppDelegate::stepSidebarAnimation() {
    if (!m_panel)
        return finishSidebarAnimation();
    const double now = m_animationClock->seconds();
    m_panel->setFrameIgnoringLock(m_sidebarAnimation.frameAt(now));
    if (m_sidebarAnimation.isFinished(now))
        finishSidebarAnimation();
}

void AppDelegate::finishSidebarAnimation() {
    m_sidebarAnimationTimer.stop();
    m_editGridAnimationTargetFrame.reset();
    m_isFittingPanelToScreen = false;
    if (!m_sidebarAnimationIsRestoring)
        m_model->setSidebarMinimized(true);
    fitGridPanelToSidebar();
}

void AppDelegate::gridEditModeDidChange(bool editing) {
    if (!m_panel)
        return;
    m_sidebarAnimationTimer.stop();
    m_resizeAnimationTimer.stop();
    m_shouldMinimizeSidebarAfterGridCollapse = false;
    if (!editing)
        m_model->setSidebarMinimized(false);
    PanelToggles::State state;
    state.isExpanded = m_model->isExpanded();
    state.sidebarFrame = m_panel->frame();
    state.visibleFrame = sidebarVisibleFrame();
    state.gridHorizontalOffset = m_gridHorizontalOffset;
    const PanelToggles::EditModeResize resize = PanelToggles::editModeResize(state, editing);
    if (!resize.happens)
        return;
    m_editGridAnimationTargetFrame = resize.gridTo;
    m_isFittingPanelToScreen = true;
    startSidebarAnimation(resize.sidebarFrom, resize.sidebarTo, resize.restoring, resize.duration);
}

// --- Panels that arrive with their views ---

void AppDelegate::showSettingsPanel() {}

void AppDelegate::openAdReads() {}

void AppDelegate::updateAdReadPanel(SettingsPerson person) {
    // The ad reads are Brix's; the panel itself arrives with its view.
    if (person.value() == SettingsPerson::brix)
        m_adReadTracker->refreshForCurrentDay();
}

void AppDelegate::updateSendingPanels() {}
