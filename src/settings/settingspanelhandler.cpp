// The settings panel: made on first use beside the sidebar, faded out when closed and kept.
#include "appdelegate.h"
#include "appmodel.h"
#include "panelgeometry.h"
#include "updatechecker.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QQmlEngine>

void AppDelegate::showSettingsPanel() {
    if (m_settingsFade)
        m_settingsFade->stop();
    if (m_settingsPanel) {
        // Reopened where the person left it.
        m_settingsPanel->setOpacity(1);
        m_settingsPanel->show();
        m_settingsPanel->raise();
        m_settingsPanel->requestActivate();
        return;
    }
    auto* panel = new SettingsPanel(m_engine.get());
    panel->setTitle(QStringLiteral("Settings"));
    const QSize size(int(PanelConstants::settingsWidth), int(PanelConstants::settingsHeight));
    panel->setMinimumSize(size);
    panel->setMaximumSize(size);
    panel->setInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(m_model)},
         {QStringLiteral("updateChecker"), QVariant::fromValue(m_updateChecker)},
         {QStringLiteral("delegate"), QVariant::fromValue(static_cast<QObject*>(this))}});
    panel->setSource(QUrl(QStringLiteral("qrc:/Plotboard/SettingsView.qml")));
    const std::optional<QRectF> sidebar =
        m_panel ? std::optional<QRectF>(m_panel->frame()) : std::nullopt;
    const QPointF origin = PanelGeometry::settingsPanelOrigin(sidebar, sidebarVisibleFrame());
    panel->setFrameIgnoringLock(QRectF(origin, QSizeF(size)));
    // Closing it from the window system only hides it, like its close button.
    panel->windowWillClose = [] {
    };
    m_settingsPanel = panel;
    panel->show();
    panel->raise();
    panel->requestActivate();
}

void AppDelegate::closeSettingsPanel() {
    if (!m_settingsPanel || !m_settingsPanel->isVisible())
        return;
    if (m_settingsFade)
        m_settingsFade->stop();
    auto* fade = new QPropertyAnimation(m_settingsPanel, "opacity", m_settingsPanel);
    fade->setDuration(int(settingsFadeOutDuration * 1000));
    fade->setEasingCurve(QEasingCurve::InQuad);
    fade->setEndValue(0.0);
    const QPointer<SettingsPanel> panel(m_settingsPanel);
    connect(fade, &QPropertyAnimation::finished, m_settingsPanel, [panel] {
        if (!panel)
            return;
        panel->hide();
        panel->setOpacity(1);
    });
    m_settingsFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppDelegate::checkForUpdates() {
    m_updateChecker->checkForUpdates();
}
