#include "appdelegate.h"

#include "adreadtrackermodel.h"
#include "appmodel.h"
#include "fixedgridcontainerview.h"
#include "horizontalonlypanel.h"
#include "panelgeometry.h"
#include "paneltoggles.h"
#include "screenspace.h"
#include "sendingpanels.h"
#include "updatechecker.h"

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
    , m_adReadTracker(new AdReadTrackerModel(clock, this))
    , m_adReadCatalogRefresh([tracker = QPointer<AdReadTrackerModel>(m_adReadTracker)] {
        return loadAdReadCatalog(tracker);
    })
    , m_updateChecker(new UpdateChecker(this)) {
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // The sidebar's close button quits through the engine (Qt.quit()); that ends the program.
    connect(m_engine.get(), &QQmlEngine::quit, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    for (QTimer* timer :
         {&m_resizeAnimationTimer, &m_sidebarAnimationTimer, &m_expansionAnimationTimer})
        timer->setTimerType(Qt::PreciseTimer);
    m_resizeAnimationTimer.setInterval(1000 / 60);
    // 1/240 s, as close as the timer allows.
    m_sidebarAnimationTimer.setInterval(4);
    m_expansionAnimationTimer.setInterval(4);
    connect(&m_resizeAnimationTimer, &QTimer::timeout, this, &AppDelegate::stepSpringResize);
    connect(&m_sidebarAnimationTimer, &QTimer::timeout, this, &AppDelegate::stepSidebarAnimation);
    connect(&m_expansionAnimationTimer, &QTimer::timeout, this,
            &AppDelegate::stepExpansionAnimation);
    m_screenSettleTimer.setSingleShot(true);
    m_screenSettleTimer.setTimerType(Qt::PreciseTimer);
    m_screenSettleTimer.setInterval(int(screenSettleSeconds * 1000));
    connect(&m_screenSettleTimer, &QTimer::timeout, this, &AppDelegate::screenSettleTimerFired);
    setUpAdReadTimers();
}

AppDelegate::~AppDelegate() {
    m_sendingPanels.reset();
    delete m_settingsPanel;
    delete m_adReadPanel;
    delete m_gridPanel;
    delete m_panel;
}

std::optional<ScreenDescription> AppDelegate::sidebarScreen() const {
    if (m_panel)
        return m_panel->screenDescription();
    return std::nullopt;
}

std::optional<ScreenDescription> AppDelegate::sidebarOrMainScreen() const {
    if (const auto screen = sidebarScreen())
        return screen;
    const ScreenList screens = ScreenSpace::screens();
    return screens.isEmpty() ? std::nullopt : std::optional<ScreenDescription>(screens.first());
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
    if (!m_model->isExpanded() || isAnimatingExpansion() || isAnimatingSidebar() || !m_panel ||
        !m_gridPanel)
        return;
    const auto screen = sidebarOrMainScreen();
    if (!screen)
        return;
    setGridFrame(PanelGeometry::expandedGridFrame(
        m_panel->frame(), screen->visibleFrame, m_model->isEditingGrid(), m_gridHorizontalOffset));
}

void AppDelegate::setGridFrame(const QRectF& frame) {
    if (m_gridContainerView)
        m_gridContainerView->setFixedContentSize(frame.size());
    m_gridPanel->setFrame(frame);
}

void AppDelegate::gridDraggedTo(double x) {
    if (!m_model->isExpanded() || isAnimatingExpansion() || isAnimatingSidebar() || !m_gridPanel)
        return;
    m_gridHorizontalOffset = PanelGeometry::gridOffsetAfterDrag(
        x, m_gridPanel->frame(), m_gridHorizontalOffset, m_gridPanel->screenDescription(),
        ScreenSpace::screens());
    fitGridPanelToSidebar();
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
    const auto screen = sidebarOrMainScreen();
    PanelToggles::State state;
    state.hasSidebar = m_panel;
    state.hasGridPanel = m_gridPanel;
    state.isExpanded = m_model->isExpanded();
    state.isSidebarMinimized = m_model->isSidebarMinimized();
    state.expansionRunning = isAnimatingExpansion();
    state.hasScreen = screen.has_value();
    if (m_panel)
        state.sidebarFrame = m_panel->frame();
    if (m_gridPanel)
        state.gridFrame = m_gridPanel->frame();
    if (screen)
        state.visibleFrame = screen->visibleFrame;
    state.gridHorizontalOffset = m_gridHorizontalOffset;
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
    ExpandedPlotboardPanel* grid = makeGridPanelIfNeeded();
    // The grid is laid out once at its final size; only the panel grows.
    if (m_gridContainerView) {
        m_gridContainerView->setFixedContentSize(action.to.size());
        m_gridContainerView->polish();
    }
    grid->setFrame(action.from);
    grid->show();
    // The grid lies under the sidebar.
    m_panel->raise();
    m_model->setEditingGrid(false);
    m_model->cancelGridDrag();
    m_model->setIsExpanded(true);
    startExpansionAnimation(action.from, action.to, true);
}

void AppDelegate::startExpansionAnimation(const QRectF& from, const QRectF& to, bool expanding) {
    if (m_panel)
        m_panel->allowsHorizontalDragging = false;
    m_editGridAnimationTargetFrame.reset();
    m_resizeAnimationTimer.stop();
    m_expansionAnimation = FrameAnimation{from,
                                          to,
                                          m_animationClock->seconds(),
                                          expansionAnimationDuration,
                                          expanding ? FrameAnimation::Curve::easeOutQuartic
                                                    : FrameAnimation::Curve::easeInBlend,
                                          1.0 / 240};
    m_expansionAnimationIsExpanding = expanding;
    m_isFittingPanelToScreen = true;
    m_expansionAnimationTimer.start();
}

void AppDelegate::stepExpansionAnimation() {
    if (!m_gridPanel)
        return finishExpansionAnimation();
    const double now = m_animationClock->seconds();
    m_gridPanel->setFrame(m_expansionAnimation.frameAt(now));
    if (m_expansionAnimation.isFinished(now))
        finishExpansionAnimation();
}

void AppDelegate::finishExpansionAnimation() {
    m_expansionAnimationTimer.stop();
    m_isFittingPanelToScreen = false;
    if (m_panel)
        m_panel->allowsHorizontalDragging = true;
    if (m_expansionAnimationIsExpanding) {
        fitGridPanelToSidebar();
        return;
    }
    if (m_gridPanel)
        m_gridPanel->hide();
    m_model->setExpanded(false);
    if (m_shouldMinimizeSidebarAfterGridCollapse) {
        m_shouldMinimizeSidebarAfterGridCollapse = false;
        QMetaObject::invokeMethod(this, &AppDelegate::toggleSidebarMinimized, Qt::QueuedConnection);
    }
}

ExpandedPlotboardPanel* AppDelegate::makeGridPanelIfNeeded() {
    if (m_gridPanel)
        return m_gridPanel;
    auto* grid = new ExpandedPlotboardPanel(m_engine.get());
    grid->setTitle(QStringLiteral("Plotboard grid"));
    const QPointer<AppDelegate> self(this);
    grid->onDoubleClick = [self] {
        if (self && self->m_model->isExpanded())
            self->toggleExpandedMode();
    };
    grid->onHorizontalDrag = [self](double x) {
        if (self)
            self->gridDraggedTo(x);
    };
    grid->setInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(m_model)},
         {QStringLiteral("delegate"), QVariant::fromValue(static_cast<QObject*>(this))}});
    grid->setSource(QUrl(QStringLiteral("qrc:/Plotboard/GridPanelContent.qml")));
    if (QQuickItem* root = grid->rootObject())
        m_gridContainerView = root->findChild<FixedGridContainerView*>();
    m_gridPanel = grid;
    return grid;
}

void AppDelegate::selectPostFromGrid(const QString& postID, const QString& sectionID) {
    bool ok = false;
    const qint64 id = postID.toLongLong(&ok);
    if (const auto post = ok ? m_model->post(id) : std::nullopt)
        selectPostFromGrid(*post, sectionID);
}

void AppDelegate::selectPostFromGrid(const PlotboardPost& post, const QString& sectionID) {
    m_model->setSelectedSectionID(sectionID);
    m_model->setSelectedPostID(post.id);
    m_model->setSidebarScrollTargetSectionID(std::nullopt);
    m_model->setSidebarScrollTargetPostID(post.id);
    m_model->assignSelectedPerson(post);
    m_model->openURL(post.destinationURL);
    if (m_model->isExpanded())
        toggleExpandedMode();
}

void AppDelegate::gridEmptyAreaTapped() {
    if (m_model->isExpanded() && !m_model->isEditingGrid())
        toggleExpandedMode();
}

void AppDelegate::toggleSidebarMinimized() {
    PanelToggles::State state;
    state.hasSidebar = m_panel;
    state.isExpanded = m_model->isExpanded();
    state.isSidebarMinimized = m_model->isSidebarMinimized();
    state.isEditingGrid = m_model->isEditingGrid();
    state.sidebarAnimationRunning = isAnimatingSidebar();
    state.expansionRunning = isAnimatingExpansion();
    state.hasGridPanel = m_gridPanel;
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
    updateEditGridAnimation(m_sidebarAnimation.curveValue(now));
    if (m_sidebarAnimation.isFinished(now))
        finishSidebarAnimation();
}

void AppDelegate::updateEditGridAnimation(double progress) {
    if (!m_editGridAnimationTargetFrame || !m_gridPanel)
        return;
    const QRectF& from = m_editGridAnimationStartFrame;
    const QRectF& to = *m_editGridAnimationTargetFrame;
    const auto between = [progress](double a, double b) {
        return a + (b - a) * progress;
    };
    // The grid is laid out anew at every step, as it widens or narrows.
    setGridFrame(QRectF(between(from.x(), to.x()), between(from.y(), to.y()),
                        between(from.width(), to.width()), between(from.height(), to.height())));
}

void AppDelegate::finishSidebarAnimation() {
    m_sidebarAnimationTimer.stop();
    m_editGridAnimationTargetFrame.reset();
    m_isFittingPanelToScreen = isAnimatingExpansion();
    if (!m_sidebarAnimationIsRestoring)
        m_model->setSidebarMinimized(true);
    fitGridPanelToSidebar();
}

void AppDelegate::gridEditModeDidChange(bool editing) {
    if (!m_panel)
        return;
    m_sidebarAnimationTimer.stop();
    m_resizeAnimationTimer.stop();
    m_expansionAnimationTimer.stop();
    m_shouldMinimizeSidebarAfterGridCollapse = false;
    if (!editing)
        m_model->setSidebarMinimized(false);
    PanelToggles::State state;
    state.isExpanded = m_model->isExpanded();
    state.hasGridPanel = m_gridPanel;
    if (m_gridPanel)
        state.gridFrame = m_gridPanel->frame();
    state.sidebarFrame = m_panel->frame();
    state.visibleFrame = sidebarVisibleFrame();
    state.gridHorizontalOffset = m_gridHorizontalOffset;
    const PanelToggles::EditModeResize resize = PanelToggles::editModeResize(state, editing);
    if (!resize.happens)
        return;
    m_editGridAnimationTargetFrame = resize.gridTo;
    if (resize.gridFrom)
        m_editGridAnimationStartFrame = *resize.gridFrom;
    m_isFittingPanelToScreen = true;
    startSidebarAnimation(resize.sidebarFrom, resize.sidebarTo, resize.restoring, resize.duration);
}

// --- Panels that arrive with their views ---

void AppDelegate::reloadAdReadCatalog() {
    m_adReadCatalogRefresh.request();
}

QCoro::Task<> AppDelegate::loadAdReadCatalog(QPointer<AdReadTrackerModel> tracker) {
    if (!tracker)
        co_return;
    QCoro::Task<> loading = tracker->loadCatalog();
    co_await loading;
}
