// The ad-read panel: made once, shown for Brix, sliding up from below the screen and away again,
// folding to its header, and kept standing on the bottom of its screen.
#include "adreadtrackermodel.h"
#include "appdelegate.h"
#include "panelgeometry.h"
#include "paneltoggles.h"
#include "screenspace.h"

#include <QQmlEngine>


using namespace PanelRect;

void AppDelegate::setUpAdReadTimers() {
    for (QTimer* timer : {&m_adReadSlideTimer, &m_adReadMinimizeTimer})
        timer->setTimerType(Qt::PreciseTimer);
    // 1/120 s, as close as the timer allows.
    m_adReadSlideTimer.setInterval(8);
    m_adReadMinimizeTimer.setInterval(8);
    connect(&m_adReadSlideTimer, &QTimer::timeout, this, &AppDelegate::stepAdReadSlideAnimation);
    connect(&m_adReadMinimizeTimer, &QTimer::timeout, this,
            &AppDelegate::stepAdReadMinimizeAnimation);
    m_adReadScreenSettleTimer.setSingleShot(true);
    m_adReadScreenSettleTimer.setTimerType(Qt::PreciseTimer);
    m_adReadScreenSettleTimer.setInterval(int(screenSettleSeconds * 1000));
    connect(&m_adReadScreenSettleTimer, &QTimer::timeout, this,
            &AppDelegate::adReadScreenSettleTimerFired);
}

void AppDelegate::openAdReads() {
    if (m_adReadPanel && m_adReadPanel->isVisible())
        closeAdReadPanel();
    else
        updateAdReadPanel(SettingsPerson::brix);
}

double AppDelegate::screenBottomFor(const std::optional<ScreenDescription>& screen,
                                    double otherwise) const {
    if (screen)
        return minY(screen->frame);
    if (const auto own = sidebarOrMainScreen())
        return minY(own->frame);
    return otherwise;
}

void AppDelegate::updateAdReadPanel(SettingsPerson person) {
    if (person.value() != SettingsPerson::brix) {
        closeAdReadPanel();
        return;
    }
    m_adReadTracker->refreshForCurrentDay();
    const bool existed = m_adReadPanel;
    AdReadPanel* panel = makeAdReadPanelIfNeeded();
    if (!existed) {
        const QRectF visible = sidebarVisibleFrame();
        m_adReadExpandedHeight = visible.height();
        const std::optional<QRectF> sidebar =
            m_panel ? std::optional<QRectF>(m_panel->frame()) : std::nullopt;
        const QRectF frame =
            PanelGeometry::adReadInitialFrame(visible, PanelConstants::sidebarWidth, sidebar);
        panel->setFrameIgnoringLock(frame);
        m_adReadRestingOrigin = frame.topLeft();
    }
    if (panel->isVisible()) {
        panel->raise();
        return;
    }
    const QPointF resting = m_adReadRestingOrigin.value_or(panel->frame().topLeft());
    m_adReadRestingOrigin = resting;
    const ScreenList screens = ScreenSpace::screens();
    const double bottom =
        screenBottomFor(PanelGeometry::screenContaining(resting, screens), resting.y());
    const QSizeF size = panel->frame().size();
    const QPointF below(resting.x(), bottom - size.height() - 8);
    panel->setFrameIgnoringLock(QRectF(below, size));
    panel->show();
    panel->raise();
    startAdReadSlide(below, resting, false);
}

AdReadPanel* AppDelegate::makeAdReadPanelIfNeeded() {
    if (m_adReadPanel)
        return m_adReadPanel;
    const QRectF visible = sidebarVisibleFrame();
    m_adReadExpandedHeight = visible.height();
    auto* panel = new AdReadPanel(m_engine.get());
    panel->setTitle(QStringLiteral("Ad Reads"));
    panel->setMinimumSize(QSize(int(PanelConstants::adReadMinimumWidth),
                                int(PanelConstants::minimizedSidebarHeight)));
    // As tall as it likes: the largest height a Qt window may have.
    constexpr int unlimitedHeight = (1 << 24) - 1;
    panel->setMaximumSize(QSize(int(PanelConstants::adReadMaximumWidth), unlimitedHeight));
    const QPointer<AppDelegate> self(this);
    panel->willResize = [self](QSizeF proposed) {
        if (!self || !self->m_adReadPanel)
            return proposed;
        const auto screen = self->m_adReadPanel->screenDescription();
        const double visibleHeight =
            screen ? screen->visibleFrame.height() : self->m_adReadPanel->frame().height();
        return PanelGeometry::adReadWillResize(proposed, self->m_adReadTracker->isMinimized(),
                                               visibleHeight);
    };
    // Only ever ordered out, never closed: a close from the window system just hides it.
    panel->windowWillClose = [] {
    };
    panel->setInitialProperties(
        {{QStringLiteral("tracker"), QVariant::fromValue(m_adReadTracker)},
         {QStringLiteral("delegate"), QVariant::fromValue(static_cast<QObject*>(this))}});
    panel->setSource(QUrl(QStringLiteral("qrc:/Plotboard/AdReadTrackerView.qml")));
    panel->setFrameIgnoringLock(
        QRectF(0, 0, PanelConstants::sidebarWidth, *m_adReadExpandedHeight));
    panel->locksVerticalMovement = true;
    connect(panel, &QWindow::xChanged, this, &AppDelegate::adReadPanelDidMove);
    connect(panel, &QWindow::heightChanged, this, &AppDelegate::adReadPanelDidResize);
    connect(panel, &QWindow::widthChanged, this, &AppDelegate::adReadPanelDidResize);
    connect(panel, &QWindow::screenChanged, this, &AppDelegate::fitAdReadPanelToCurrentScreen);
    m_adReadPanel = panel;
    return panel;
}

void AppDelegate::closeAdReadPanel() {
    if (!m_adReadPanel || !m_adReadPanel->isVisible())
        return;
    const QRectF frame = m_adReadPanel->frame();
    const QPointF origin = frame.topLeft();
    m_adReadRestingOrigin = origin;
    const double bottom = screenBottomFor(
        PanelGeometry::screenIntersecting(frame, ScreenSpace::screens()), origin.y());
    startAdReadSlide(origin, QPointF(origin.x(), bottom - frame.height() - 8), true);
}

void AppDelegate::startAdReadSlide(QPointF from, QPointF to, bool hidesOnCompletion) {
    m_adReadSlideTimer.stop();
    const QSizeF size = m_adReadPanel ? m_adReadPanel->frame().size() : QSizeF();
    m_adReadSlideAnimation = FrameAnimation{QRectF(from, size),
                                            QRectF(to, size),
                                            m_animationClock->seconds(),
                                            adReadSlideDuration,
                                            FrameAnimation::Curve::easeOutQuartic,
                                            1.0 / 120};
    m_adReadSlideHidesOnCompletion = hidesOnCompletion;
    m_adReadSlideTimer.start();
}

void AppDelegate::stepAdReadSlideAnimation() {
    if (!m_adReadPanel || !m_adReadPanel->isVisible()) {
        m_adReadSlideTimer.stop();
        return;
    }
    const double now = m_animationClock->seconds();
    // The origin moves; the size stays the panel's own.
    const QPointF origin = m_adReadSlideAnimation.frameAt(now).topLeft();
    m_adReadPanel->setFrameIgnoringLock(QRectF(origin, m_adReadPanel->frame().size()));
    if (!m_adReadSlideAnimation.isFinished(now))
        return;
    m_adReadSlideTimer.stop();
    if (m_adReadSlideHidesOnCompletion) {
        m_adReadPanel->hide();
        m_adReadSlideHidesOnCompletion = false;
    }
}

void AppDelegate::toggleAdReadMinimized() {
    std::optional<ScreenDescription> screen;
    if (m_adReadPanel)
        screen = m_adReadPanel->screenDescription();
    if (!screen)
        screen = sidebarOrMainScreen();
    const std::optional<QRectF> visible =
        screen ? std::optional<QRectF>(screen->visibleFrame) : std::nullopt;
    const PanelToggles::AdReadMinimizeAction action = PanelToggles::toggleAdReadMinimized(
        isAnimatingAdReadMinimize() || isAnimatingAdReadSlide(), m_adReadPanel,
        m_adReadPanel ? m_adReadPanel->frame() : QRectF(), visible, m_adReadTracker->isMinimized(),
        m_adReadExpandedHeight);
    if (!action.happens)
        return;
    if (action.storeExpandedHeight)
        m_adReadExpandedHeight = action.storeExpandedHeight;
    // A restore counts as restored from its start, so the view shows its body as it grows.
    if (action.restoring)
        m_adReadTracker->setMinimized(false);
    startAdReadMinimizeAnimation(action.from, action.to, action.restoring);
}

void AppDelegate::startAdReadMinimizeAnimation(const QRectF& from, const QRectF& to,
                                               bool restoring) {
    m_adReadScreenSettleTimer.stop();
    m_adReadMinimizeAnimation = FrameAnimation{from,
                                               to,
                                               m_animationClock->seconds(),
                                               adReadMinimizeDuration,
                                               restoring ? FrameAnimation::Curve::easeOutQuartic
                                                         : FrameAnimation::Curve::easeInBlend,
                                               1.0 / 120};
    m_adReadMinimizeIsRestoring = restoring;
    m_adReadMinimizeTimer.start();
}

void AppDelegate::stepAdReadMinimizeAnimation() {
    if (!m_adReadPanel)
        return finishAdReadMinimizeAnimation();
    const double now = m_animationClock->seconds();
    m_adReadPanel->setFrameIgnoringLock(m_adReadMinimizeAnimation.frameAt(now));
    if (m_adReadMinimizeAnimation.isFinished(now))
        finishAdReadMinimizeAnimation();
}

void AppDelegate::finishAdReadMinimizeAnimation() {
    m_adReadMinimizeTimer.stop();
    if (!m_adReadMinimizeIsRestoring)
        m_adReadTracker->setMinimized(true);
    if (m_adReadPanel)
        m_adReadRestingOrigin = m_adReadPanel->frame().topLeft();
}

void AppDelegate::adReadPanelDidMove() {
    if (!m_adReadPanel || m_adReadPanel->isApplyingFrame() || isAnimatingAdReadSlide())
        return;
    m_adReadScreenSettleTimer.start(); // restarted by every move: fires once movement stops
}

void AppDelegate::adReadPanelDidResize() {
    // A height the user gave the panel is the one it comes back to.
    if (!m_adReadPanel || m_adReadPanel->isApplyingFrame() || isAnimatingAdReadSlide() ||
        isAnimatingAdReadMinimize() || m_adReadTracker->isMinimized())
        return;
    const QRectF frame = m_adReadPanel->frame();
    m_adReadExpandedHeight = frame.height();
    m_adReadRestingOrigin = frame.topLeft();
}

void AppDelegate::adReadScreenSettleTimerFired() {
    fitAdReadPanelToCurrentScreen();
}

void AppDelegate::fitAdReadPanelToCurrentScreen() {
    if (!m_adReadPanel || !m_adReadPanel->isVisible() || isAnimatingAdReadSlide() ||
        isAnimatingAdReadMinimize())
        return;
    std::optional<ScreenDescription> screen = m_adReadPanel->screenDescription();
    if (!screen)
        screen = sidebarOrMainScreen();
    if (!screen)
        return;
    const QRectF frame =
        PanelGeometry::fitAdReadFrame(m_adReadPanel->frame(), m_adReadTracker->isMinimized(),
                                      m_adReadExpandedHeight, *screen, ScreenSpace::screens());
    m_adReadPanel->setFrameIgnoringLock(frame);
    m_adReadRestingOrigin = frame.topLeft();
}
