/*
 * Cancels through one shared flag and a Qt signal that tells the waiting actions.
 */
#include "cancellation.h"

class CancellationToken::State : public QObject {
    Q_OBJECT

public:
    bool cancelled = false;

signals:
    void cancelledChanged();
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    if (m_state->cancelled)
        return;
    // The flag is set before the signal goes out, so an action that asks isCancelled() sees true.
    m_state->cancelled = true;
    emit m_state->cancelledChanged();
}

bool CancellationToken::isCancelled() const {
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const {
    if (m_state->cancelled)
        throw CancelledError();
}

void CancellationToken::onCancel(QObject* context, std::function<void()> action) const {
    if (m_state->cancelled) {
        // An already cancelled token emits no further signal, so the action runs here, in the
        // caller's thread.
        action();
        return;
    }
    QObject::connect(m_state.get(), &State::cancelledChanged, context, std::move(action),
                     Qt::SingleShotConnection);
}

#include "cancellation.moc"
