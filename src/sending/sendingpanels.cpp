/*
 * Keeps one floating panel for each page submission of the model. update() compares the model's
 * list with m_panels, sends the panels of vanished submissions to slideOut(), and creates or
 * refreshes the rest at the place their index gives. A panel that slides has left m_panels for
 * m_slides, where one shared timer moves it until stepSlides() closes it. The clock and the
 * sidebar anchor are held as plain pointers and must outlive this object.
 */
#include "sendingpanels.h"

#include "appmodel.h"
#include "panelgeometry.h"
#include "plotboardpanel.h"
#include "sidebaranchor.h"

#include <QQuickItem>
#include <QSettings>
#include <QVariantMap>

#include <set>

using namespace PanelRect;

namespace {

// Packs a submission for the QML card, with the state as a text; a kind that is neither sending
// nor sent counts as failed.
QVariantMap submissionVariant(const PageSubmission& submission) {
    const PageSubmission::State::Kind kind = submission.state.kind();
    const QString state = kind == PageSubmission::State::Kind::sending ? QStringLiteral("sending")
                          : kind == PageSubmission::State::Kind::sent  ? QStringLiteral("sent")
                                                                       : QStringLiteral("failed");
    return {{QStringLiteral("id"), submission.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("link"), submission.link},
            {QStringLiteral("state"), state},
            {QStringLiteral("message"), submission.state.message()}};
}

} // namespace

SendingPanels::SendingPanels(QQmlEngine* engine, AppModel* model, AnimationClock* clock,
                             const SidebarAnchor* sidebar, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_model(model)
    , m_clock(clock)
    , m_sidebar(sidebar) {
    m_slideTimer.setTimerType(Qt::PreciseTimer);
    // Integer division makes this 16 ms. The interval only sets how often a step is drawn;
    // positions come from the clock, so a late tick does not stretch the slide.
    m_slideTimer.setInterval(1000 / 60);
    connect(&m_slideTimer, &QTimer::timeout, this, &SendingPanels::stepSlides);
}

SendingPanels::~SendingPanels() {
    // A panel is in m_panels or in m_slides, not both, so nothing is deleted twice. The QPointers
    // are null for panels that are already gone, and deleting null does nothing.
    for (auto& [id, panel] : m_panels)
        delete panel;
    for (const Slide& slide : m_slides)
        delete slide.panel;
}

PlotboardPanel* SendingPanels::panel(const QUuid& id) const {
    const auto found = m_panels.find(id);
    return found == m_panels.end() ? nullptr : found->second.data();
}

QList<PlotboardPanel*> SendingPanels::panels() const {
    QList<PlotboardPanel*> list;
    if (!m_model)
        return list;
    // Goes by the model's list, since the map is ordered by id.
    for (const PageSubmission& submission : m_model->pageSubmissions())
        if (PlotboardPanel* found = panel(submission.id))
            list.append(found);
    return list;
}

void SendingPanels::update() {
    if (!m_model)
        return;
    const QList<PageSubmission>& submissions = m_model->pageSubmissions();
    std::set<QUuid> present;
    for (const PageSubmission& submission : submissions)
        present.insert(submission.id);
    // Runs before the check for a screen, so panels of vanished submissions go away even while
    // there is none.
    for (auto it = m_panels.begin(); it != m_panels.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        // Copied before erase() destroys the entry. The entry leaves the map first, so panel() no
        // longer finds a panel that is on its way out.
        QPointer<PlotboardPanel> gone = it->second;
        it = m_panels.erase(it);
        if (gone)
            slideOut(gone);
    }

    const std::optional<ScreenDescription> screen = m_sidebar->screenOrMain();
    const std::optional<QRectF> sidebar = m_sidebar->frame();
    if (!screen)
        return;
    for (int i = 0; i < submissions.size(); ++i) {
        const PageSubmission& submission = submissions.at(i);
        PlotboardPanel* shown = panel(submission.id);
        if (shown) {
            // A living panel takes the new state through its root item; one without a root item is
            // left as it is.
            if (QQuickItem* root = shown->rootObject())
                root->setProperty("submission", submissionVariant(submission));
        } else {
            // Also reached when the map still has the id but its panel was destroyed; the new
            // panel then replaces the null entry.
            shown = new PlotboardPanel(m_engine, PlotboardPanel::Kind::nonActivating);
            shown->setTitle(QStringLiteral("Sending page"));
            shown->setInitialProperties(
                {{QStringLiteral("model"), QVariant::fromValue(m_model.data())},
                 {QStringLiteral("submission"), submissionVariant(submission)}});
            shown->setSource(QUrl(QStringLiteral("qrc:/Plotboard/SendingPanelContent.qml")));
            m_panels[submission.id] = shown;
        }
        // Placed anew on each update, because the index decides the place: when the first
        // submission goes, the second moves from 1 to 0 and its panel closes the gap.
        shown->setFrame(PanelGeometry::sendingPanelFrame(i, screen->visibleFrame, sidebar));
        shown->show();
        shown->raise();
    }
}

void SendingPanels::slideOut(PlotboardPanel* panel) {
    QQuickItem* content = panel->rootObject();
    const bool reduceMotion = QSettings().value(reduceMotionKey, false).toBool();
    // Without content there is nothing to move, so the panel closes at once, as it does under
    // reduced motion.
    if (!content || reduceMotion) {
        panel->close();
        panel->deleteLater();
        return;
    }
    // The panel now reaches from the screen's left edge to its old right edge, with the card
    // where it was, so the card can leave the screen to the left.
    panel->setFlag(Qt::WindowTransparentForInput, true);
    const QRectF frame = panel->frame();
    const std::optional<ScreenDescription> screen = panel->screenDescription();
    // With no known screen the window keeps its left edge, and the card starts at 0.
    const double left = screen ? minX(screen->frame) : minX(frame);
    content->setProperty("contentWidth", frame.width());
    // On a screen whose left edge is 1920, a panel at 2330 gets contentX 410, which keeps the card
    // in place as the window's left edge moves to 1920.
    content->setProperty("contentX", minX(frame) - left);
    panel->setFrameIgnoringLock(QRectF(left, minY(frame), maxX(frame) - left, frame.height()));

    Slide slide;
    slide.panel = panel;
    slide.content = content;
    // The target puts the card's right edge 20 points beyond the window's left edge: a card 300
    // wide ends at x = -320.
    slide.animation = FrameAnimation{QRectF(minX(frame) - left, 0, frame.width(), frame.height()),
                                     QRectF(-20 - frame.width(), 0, frame.width(), frame.height()),
                                     m_clock->seconds(),
                                     slideOutDuration,
                                     FrameAnimation::Curve::easeInBlend,
                                     1.0 / 60};
    m_slides.append(slide);
    if (!m_slideTimer.isActive())
        m_slideTimer.start();
}

void SendingPanels::stepSlides() {
    const double now = m_clock->seconds();
    for (auto it = m_slides.begin(); it != m_slides.end();) {
        // A slide also ends when its panel or content was destroyed from elsewhere; otherwise its
        // entry would keep the timer running.
        const bool finished = !it->panel || !it->content || it->animation.isFinished(now);
        if (it->content)
            it->content->setProperty("contentX", it->animation.frameAt(now).x());
        if (!finished) {
            ++it;
            continue;
        }
        if (it->panel) {
            it->panel->close();
            it->panel->deleteLater();
        }
        it = m_slides.erase(it);
    }
    // slideOut() starts the timer again for the next panel.
    if (m_slides.isEmpty())
        m_slideTimer.stop();
}
