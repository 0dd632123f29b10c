// The settings panel: made on first use beside the sidebar, faded out when closed and kept.
#include "settingspanelhandler.h"

#include "appmodel.h"
#include "panelgeometry.h"
#include "panelstack.h"
#include "sidebaranchor.h"
#include "updatechecker.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QQmlEngine>

// The update checker is a child of this handler and goes with it; the panel is not, so the
// destructor deletes it.
SettingsPanelHandler::SettingsPanelHandler(QQmlEngine* engine, AppModel* model,
                                           const SidebarAnchor* sidebar, PanelStack* stack,
                                           QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_model(model)
    , m_sidebar(sidebar)
    , m_stack(stack)
    , m_updateChecker(new UpdateChecker(this)) {}

SettingsPanelHandler::~SettingsPanelHandler() {
    delete m_panel;
}

void SettingsPanelHandler::show() {
    // Stopping a fade midway does not emit finished, so the panel is not hidden after it was
    // reopened. It may be left half transparent, which is why the opacity is set back below.
    if (m_fade)
        m_fade->stop();
    if (m_panel) {
        // Reopened where the person left it.
        m_panel->setOpacity(1);
        m_panel->show();
        m_stack->bringToFront(m_panel);
        m_panel->requestActivate();
        return;
    }
    auto* panel = new SettingsPanel(m_engine);
    panel->setTitle(QStringLiteral("Settings"));
    const QSize size(int(PanelConstants::settingsWidth), int(PanelConstants::settingsHeight));
    // Equal minimum and maximum sizes keep the panel from being resized.
    panel->setMinimumSize(size);
    panel->setMaximumSize(size);
    // The view gets this handler as its delegate and can call the invokable close() and
    // checkForUpdates() on it.
    panel->setInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(m_model)},
         {QStringLiteral("updateChecker"), QVariant::fromValue(m_updateChecker)},
         {QStringLiteral("delegate"), QVariant::fromValue(static_cast<QObject*>(this))}});
    panel->setSource(QUrl(QStringLiteral("qrc:/Plotboard/SettingsView.qml")));
    // The place beside the sidebar is worked out only when the panel is made.
    const QPointF origin =
        PanelGeometry::settingsPanelOrigin(m_sidebar->frame(), m_sidebar->visibleFrame());
    panel->setFrameIgnoringLock(QRectF(origin, QSizeF(size)));
    // Closing it from the window system only hides it, like its close button.
    panel->windowWillClose = [] {
    };
    m_panel = panel;
    panel->show();
    m_stack->bringToFront(panel);
    panel->requestActivate();
}

void SettingsPanelHandler::close() {
    if (!m_panel || !m_panel->isVisible())
        return;
    // Closing again during a fade replaces it. The new fade has no start value, so it goes on from
    // the current opacity without a jump.
    if (m_fade)
        m_fade->stop();
    // As a child of the panel, the animation is destroyed with it.
    auto* fade = new QPropertyAnimation(m_panel, "opacity", m_panel);
    fade->setDuration(int(fadeOutDuration * 1000));
    fade->setEasingCurve(QEasingCurve::InQuad);
    fade->setEndValue(0.0);
    const QPointer<SettingsPanel> panel(m_panel);
    connect(fade, &QPropertyAnimation::finished, m_panel, [panel] {
        if (!panel)
            return;
        // Hidden first, so that restoring the opacity does not make the panel flash up again.
        panel->hide();
        panel->setOpacity(1);
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsPanelHandler::checkForUpdates() {
    m_updateChecker->checkForUpdates();
}
