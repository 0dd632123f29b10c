/*
 * Runs a coroutine that sleeps on the tracker's clock and then asks the tracker to refresh, for as
 * long as the watcher is running and has a tracker. Changing either one cancels the current loop
 * and starts afresh.
 */
#include "adreaddaywatcher.h"

#include "adreadtrackermodel.h"

AdReadDayWatcher::AdReadDayWatcher(QObject* parent)
    : QObject(parent) {}

AdReadDayWatcher::~AdReadDayWatcher() {
    m_token.cancel();
}

void AdReadDayWatcher::setTracker(AdReadTrackerModel* tracker) {
    if (m_tracker == tracker)
        return;
    m_tracker = tracker;
    emit trackerChanged();
    restart();
}

void AdReadDayWatcher::setRunning(bool running) {
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged();
    restart();
}

void AdReadDayWatcher::restart() {
    m_token.cancel();
    // A new token is needed because the old one stays cancelled and would end the next loop at
    // once.
    m_token = CancellationToken();
    if (m_running && m_tracker)
        loop(m_token);
}

QCoro::Task<> AdReadDayWatcher::loop(CancellationToken token) {
    const QPointer<AdReadDayWatcher> self(this);
    while (self && !token.isCancelled() && self->m_tracker) {
        Clock* clock = self->m_tracker->clock();
        try {
            co_await clock->sleep(intervalMilliseconds, token);
        } catch (const CancelledError&) {
            co_return;
        }
        // The watcher, its tracker or this loop's turn may have ended during the sleep, so all
        // three are checked again before use.
        if (!self || token.isCancelled() || !self->m_tracker)
            co_return;
        self->m_tracker->refreshForCurrentDay();
    }
}
