#include "coalescedrefresh.h"

#include <QtDebug>

CoalescedRefresh::CoalescedRefresh(Refresh refresh)
    : m_state(std::make_shared<State>()) {
    m_state->refresh = std::move(refresh);
}

CoalescedRefresh::~CoalescedRefresh() {
    m_state->gone = true;
}

void CoalescedRefresh::request() {
    if (m_state->running) {
        m_state->queued = true;
        return;
    }
    run(m_state);
}

QCoro::Task<> CoalescedRefresh::run(std::shared_ptr<State> state) {
    state->running = true;
    do {
        state->queued = false;
        try {
            // Named before it is awaited (a temporary awaited here is destroyed twice by GCC 12).
            QCoro::Task<> refresh = state->refresh();
            co_await refresh;
        } catch (...) {
            // The refresh reports its own failures; the periodic loops try again anyway.
            qWarning("A refresh asked for by a change notice failed.");
        }
    } while (state->queued && !state->gone);
    state->running = false;
}
