// The ad-read panel: made once, shown for Brix, sliding up from below the screen and away again,
// folding to its header, and kept standing on the bottom of its screen.
#include "adreadpanelhandler.h"

#include "adreadtrackermodel.h"
#include "panelgeometry.h"
#include "panelstack.h"
#include "paneltoggles.h"
#include "screenspace.h"
#include "sidebaranchor.h"

#include <QQmlEngine>

using namespace PanelRect;

// The catalogue refresh gets a guarded pointer to the tracker and not `this`, so a reload that
// starts after the tracker is gone finds null and ends without touching it.
AdReadPanelHandler::AdReadPanelHandler(QQmlEngine* engine, AdReadTrackerModel* tracker,
                                       AnimationClock* animationClock, const SidebarAnchor* sidebar,
                                       PanelStack* stack, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_tracker(tracker)
    , m_animationClock(animationClock)
    , m_sidebar(sidebar)
    , m_stack(stack)
    , m_catalogRefresh(
          [tracker = QPointer<AdReadTrackerModel>(tracker)] { return loadCatalog(tracker); }) {
    // Qt's default timers are coarse and may be off by some 5%, which would show as uneven steps
    // in a slide or fold.
    for (QTimer* timer : {&m_slideTimer, &m_minimizeTimer})
        timer->setTimerType(Qt::PreciseTimer);
    // 1/120 s, as close as the timer allows.
    m_slideTimer.setInterval(8);
    m_minimizeTimer.setInterval(8);
    connect(&m_slideTimer, &QTimer::timeout, this, &AdReadPanelHandler::stepSlide);
    connect(&m_minimizeTimer, &QTimer::timeout, this, &AdReadPanelHandler::stepMinimizeAnimation);
    m_screenSettleTimer.setSingleShot(true);
    m_screenSettleTimer.setTimerType(Qt::PreciseTimer);
    m_screenSettleTimer.setInterval(int(PanelConstants::screenSettleSeconds * 1000));
    connect(&m_screenSettleTimer, &QTimer::timeout, this, &AdReadPanelHandler::fitToCurrentScreen);
}

AdReadPanelHandler::~AdReadPanelHandler() {
    // `m_panel` is a guarded pointer: null when the panel was never made or has already been
    // destroyed, and deleting null does nothing.
    delete m_panel;
}

void AdReadPanelHandler::reloadCatalog() {
    m_catalogRefresh.request();
}

QCoro::Task<> AdReadPanelHandler::loadCatalog(QPointer<AdReadTrackerModel> tracker) {
    if (!tracker)
        co_return;
    QCoro::Task<> loading = tracker->loadCatalog();
    co_await loading;
}

void AdReadPanelHandler::toggle() {
    // `isVisible()` stays true until a slide out has ended, because the panel is hidden only by
    // the last step of that slide.
    if (m_panel && m_panel->isVisible()) {
        close();
        return;
    }
    update(SettingsPerson::brix);
    // `update()` has made the panel by now, so `m_panel` is set. It raised the panel under those
    // in use; this second call is what puts it in front for the button.
    m_stack->bringToFront(m_panel);
}

// Frames here have y growing upwards, so a screen's `minY` is its bottom edge and a frame's
// `topLeft()` is its lower left corner. The given screen counts first, then the sidebar's, and
// with neither the caller's own value stands in.
double AdReadPanelHandler::screenBottomFor(const std::optional<ScreenDescription>& screen,
                                           double otherwise) const {
    if (screen)
        return minY(screen->frame);
    if (const auto own = m_sidebar->screenOrMain())
        return minY(own->frame);
    return otherwise;
}

void AdReadPanelHandler::update(SettingsPerson person) {
    if (person.value() != SettingsPerson::brix) {
        close();
        return;
    }
    // The day may have changed since the panel was last shown, so the order is brought up to date
    // before anyone sees it.
    m_tracker->refreshForCurrentDay();
    // Read before `makePanelIfNeeded()`, which sets `m_panel`: afterwards a new panel could not be
    // told from an old one, and the first placing beside the sidebar would be skipped.
    const bool existed = m_panel;
    AdReadPanel* panel = makePanelIfNeeded();
    if (!existed) {
        const QRectF visible = m_sidebar->visibleFrame();
        m_expandedHeight = visible.height();
        const QRectF frame = PanelGeometry::adReadInitialFrame(
            visible, PanelConstants::sidebarWidth, m_sidebar->frame());
        panel->setFrameIgnoringLock(frame);
        m_restingOrigin = frame.topLeft();
    }
    if (panel->isVisible()) {
        m_stack->raise(panel);
        return;
    }
    // A panel that slid out still has its frame below the screen, so the remembered origin says
    // where it belongs. The frame is used only when nothing has been remembered yet.
    const QPointF resting = m_restingOrigin.value_or(panel->frame().topLeft());
    m_restingOrigin = resting;
    const ScreenList screens = ScreenSpace::screens();
    const double bottom =
        screenBottomFor(PanelGeometry::screenContaining(resting, screens), resting.y());
    const QSizeF size = panel->frame().size();
    // The start lies a full height and 8 more under the edge: with the bottom at 0 and a height of
    // 800, y is -808 and the panel's top is at -8, out of sight.
    const QPointF below(resting.x(), bottom - size.height() - 8);
    // Placed before it is shown, so the panel does not flash at its resting place before sliding
    // in.
    panel->setFrameIgnoringLock(QRectF(below, size));
    panel->show();
    m_stack->raise(panel);
    startSlide(below, resting, false);
}

AdReadPanel* AdReadPanelHandler::makePanelIfNeeded() {
    if (m_panel)
        return m_panel;
    const QRectF visible = m_sidebar->visibleFrame();
    m_expandedHeight = visible.height();
    auto* panel = new AdReadPanel(m_engine);
    panel->setTitle(QStringLiteral("Ad Reads"));
    panel->setMinimumSize(QSize(int(PanelConstants::adReadMinimumWidth),
                                int(PanelConstants::minimizedSidebarHeight)));
    // As tall as it likes: the largest height a Qt window may have.
    constexpr int unlimitedHeight = (1 << 24) - 1;
    panel->setMaximumSize(QSize(int(PanelConstants::adReadMaximumWidth), unlimitedHeight));
    // The panel keeps this callback, so it holds a guarded pointer to the handler. Until `m_panel`
    // is set at the end of this method, a proposed size passes through unchanged.
    const QPointer<AdReadPanelHandler> self(this);
    panel->willResize = [self](QSizeF proposed) {
        if (!self || !self->m_panel)
            return proposed;
        const auto screen = self->m_panel->screenDescription();
        const double visibleHeight =
            screen ? screen->visibleFrame.height() : self->m_panel->frame().height();
        return PanelGeometry::adReadWillResize(proposed, self->m_tracker->isMinimized(),
                                               visibleHeight);
    };
    // Only ever ordered out, never closed: a close from the window system just hides it.
    panel->windowWillClose = [] {
    };
    // The properties are handed over before the source is set, so the view has its tracker and
    // delegate from the moment it is created.
    panel->setInitialProperties(
        {{QStringLiteral("tracker"), QVariant::fromValue(m_tracker)},
         {QStringLiteral("delegate"), QVariant::fromValue(static_cast<QObject*>(this))}});
    panel->setSource(QUrl(QStringLiteral("qrc:/Plotboard/AdReadTrackerView.qml")));
    // Done before the connections below, so the signals this gives at once are not taken for a
    // resize by the user, which would overwrite the expanded height.
    panel->setFrameIgnoringLock(QRectF(0, 0, PanelConstants::sidebarWidth, *m_expandedHeight));
    panel->locksVerticalMovement = true;
    connect(panel, &QWindow::xChanged, this, &AdReadPanelHandler::panelDidMove);
    connect(panel, &QWindow::heightChanged, this, &AdReadPanelHandler::panelDidResize);
    connect(panel, &QWindow::widthChanged, this, &AdReadPanelHandler::panelDidResize);
    connect(panel, &QWindow::screenChanged, this, &AdReadPanelHandler::fitToCurrentScreen);
    m_panel = panel;
    return panel;
}

// Starts the slide out and returns; the panel is hidden later, by the step that ends the slide. A
// panel that is missing or hidden is left alone, so closing twice does no harm.
void AdReadPanelHandler::close() {
    if (!m_panel || !m_panel->isVisible())
        return;
    const QRectF frame = m_panel->frame();
    const QPointF origin = frame.topLeft();
    m_restingOrigin = origin;
    const double bottom = screenBottomFor(
        PanelGeometry::screenIntersecting(frame, ScreenSpace::screens()), origin.y());
    startSlide(origin, QPointF(origin.x(), bottom - frame.height() - 8), true);
}

// Both ends get the same size, so only the origin travels. There is one timer and one animation
// for both directions: a new slide replaces the one under way.
void AdReadPanelHandler::startSlide(QPointF from, QPointF to, bool hidesOnCompletion) {
    m_slideTimer.stop();
    const QSizeF size = m_panel ? m_panel->frame().size() : QSizeF();
    m_slideAnimation = FrameAnimation{QRectF(from, size),
                                      QRectF(to, size),
                                      m_animationClock->seconds(),
                                      slideDuration,
                                      FrameAnimation::Curve::easeOutQuartic,
                                      1.0 / 120};
    // Set by every slide for itself, so a wish to hide left from an earlier slide cannot hide a
    // panel that is sliding in.
    m_slideHidesOnCompletion = hidesOnCompletion;
    m_slideTimer.start();
}

void AdReadPanelHandler::stepSlide() {
    // A panel hidden or destroyed during the slide ends it here; otherwise the timer would run on
    // and `isSliding()` would keep blocking folds and fitting.
    if (!m_panel || !m_panel->isVisible()) {
        m_slideTimer.stop();
        return;
    }
    // One reading of the clock serves both the frame and the check for the end, so the two speak
    // of the same moment.
    const double now = m_animationClock->seconds();
    // The origin moves; the size stays the panel's own.
    const QPointF origin = m_slideAnimation.frameAt(now).topLeft();
    m_panel->setFrameIgnoringLock(QRectF(origin, m_panel->frame().size()));
    if (!m_slideAnimation.isFinished(now))
        return;
    m_slideTimer.stop();
    if (m_slideHidesOnCompletion) {
        m_panel->hide();
        m_slideHidesOnCompletion = false;
    }
}

void AdReadPanelHandler::toggleMinimized() {
    std::optional<ScreenDescription> screen;
    if (m_panel)
        screen = m_panel->screenDescription();
    if (!screen)
        screen = m_sidebar->screenOrMain();
    const std::optional<QRectF> visible =
        screen ? std::optional<QRectF>(screen->visibleFrame) : std::nullopt;
    // The decision is made from plain values: whether something is already moving, the frames, the
    // fold state and the stored height. The result says whether anything happens, and from where
    // to where.
    const PanelToggles::AdReadMinimizeAction action = PanelToggles::toggleAdReadMinimized(
        isMinimizing() || isSliding(), m_panel, m_panel ? m_panel->frame() : QRectF(), visible,
        m_tracker->isMinimized(), m_expandedHeight);
    if (!action.happens)
        return;
    if (action.storeExpandedHeight)
        m_expandedHeight = action.storeExpandedHeight;
    // A restore counts as restored from its start, so the view shows its body as it grows.
    if (action.restoring)
        m_tracker->setMinimized(false);
    startMinimizeAnimation(action.from, action.to, action.restoring);
}

void AdReadPanelHandler::startMinimizeAnimation(const QRectF& from, const QRectF& to,
                                                bool restoring) {
    // A fit still waiting from an earlier move is dropped, as the panel is about to take another
    // frame.
    m_screenSettleTimer.stop();
    m_minimizeAnimation = FrameAnimation{from,
                                         to,
                                         m_animationClock->seconds(),
                                         minimizeDuration,
                                         restoring ? FrameAnimation::Curve::easeOutQuartic
                                                   : FrameAnimation::Curve::easeInBlend,
                                         1.0 / 120};
    m_minimizeIsRestoring = restoring;
    m_minimizeTimer.start();
}

void AdReadPanelHandler::stepMinimizeAnimation() {
    // With the panel gone the fold still has to be finished, or its timer would keep
    // `isMinimizing()` true.
    if (!m_panel)
        return finishMinimizeAnimation();
    const double now = m_animationClock->seconds();
    m_panel->setFrameIgnoringLock(m_minimizeAnimation.frameAt(now));
    if (m_minimizeAnimation.isFinished(now))
        finishMinimizeAnimation();
}

void AdReadPanelHandler::finishMinimizeAnimation() {
    // Stopped first, so `isMinimizing()` is already false when the tracker's change reaches its
    // listeners. A fold counts as minimized only from here, so the body stays until the panel is
    // small; a restore was marked at its start.
    m_minimizeTimer.stop();
    if (!m_minimizeIsRestoring)
        m_tracker->setMinimized(true);
    if (m_panel)
        m_restingOrigin = m_panel->frame().topLeft();
}

// Reacts to moves by the user only: frames set by this class are left out through
// `isApplyingFrame()`, and those of a slide through `isSliding()`.
void AdReadPanelHandler::panelDidMove() {
    if (!m_panel || m_panel->isApplyingFrame() || isSliding())
        return;
    m_screenSettleTimer.start(); // restarted by every move: fires once movement stops
}

// Width changes arrive here too, because dragging the left edge moves the origin while the height
// stays. The heights of a slide, a fold or a folded panel are passed over, or the panel would
// later restore to one of them.
void AdReadPanelHandler::panelDidResize() {
    // A height the user gave the panel is the one it comes back to.
    if (!m_panel || m_panel->isApplyingFrame() || isSliding() || isMinimizing() ||
        m_tracker->isMinimized())
        return;
    const QRectF frame = m_panel->frame();
    m_expandedHeight = frame.height();
    m_restingOrigin = frame.topLeft();
}

void AdReadPanelHandler::followSidebar(double dx) {
    if (!m_panel)
        return; // made later, beside wherever the sidebar is then
    if (m_restingOrigin)
        m_restingOrigin->rx() += dx;
    // A slide or fold under way ends beside the sidebar too.
    for (FrameAnimation* animation : {&m_slideAnimation, &m_minimizeAnimation}) {
        // Both ends shift by the same amount, so the path keeps its shape: with `dx` 40, a slide
        // from x 300 to x 300 becomes 340 to 340. Shifting a finished animation has no effect, as
        // the next start replaces it whole.
        animation->start.translate(dx, 0);
        animation->target.translate(dx, 0);
    }
    if (!m_panel->isVisible())
        return;
    // During an animation the next step draws the shifted path, so the panel is moved directly
    // only when nothing is running.
    if (!isSliding() && !isMinimizing())
        m_panel->setFrameIgnoringLock(m_panel->frame().translated(dx, 0));
    m_screenSettleTimer.start(); // kept on its screen once the sidebar comes to rest
}

void AdReadPanelHandler::fitToCurrentScreen() {
    // A frame halfway through a slide or fold is no place to rest, so fitting waits for a panel
    // that stands still.
    if (!m_panel || !m_panel->isVisible() || isSliding() || isMinimizing())
        return;
    std::optional<ScreenDescription> screen = m_panel->screenDescription();
    if (!screen)
        screen = m_sidebar->screenOrMain();
    if (!screen)
        return;
    const QRectF frame =
        PanelGeometry::fitAdReadFrame(m_panel->frame(), m_tracker->isMinimized(), m_expandedHeight,
                                      *screen, ScreenSpace::screens());
    m_panel->setFrameIgnoringLock(frame);
    // Remembered so that the next slide in ends at the fitted place.
    m_restingOrigin = frame.topLeft();
}
