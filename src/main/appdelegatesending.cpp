// The sending panels: one small panel per page submission, kept in line with the model.
#include "appdelegate.h"
#include "sendingpanels.h"

void AppDelegate::updateSendingPanels() {
    if (!m_sendingPanels) {
        const QPointer<AppDelegate> self(this);
        m_sendingPanels = std::make_unique<SendingPanels>(
            m_engine.get(), m_model, m_animationClock,
            [self]() -> std::optional<ScreenDescription> {
                return self ? self->sidebarOrMainScreen() : std::nullopt;
            });
    }
    m_sendingPanels->update();
}
