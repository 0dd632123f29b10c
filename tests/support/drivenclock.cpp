/*
 * Gives the system time plus m_offset. A change of the offset emits jumped, which wakes the
 * running sleeps so that they compare now() with their deadlines again.
 */
#include "drivenclock.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

QDateTime DrivenClock::now() const {
    return QDateTime::currentDateTimeUtc().addMSecs(m_offset);
}

QCoro::Task<> DrivenClock::sleep(qint64 milliseconds, CancellationToken token) {
    token.throwIfCancelled();
    const QDateTime deadline = now().addMSecs(milliseconds);
    // The clock may be destroyed while the wait is suspended; the loop then ends without touching
    // it.
    const QPointer<DrivenClock> self(this);
    while (self && now() < deadline && !token.isCancelled()) {
        // A new waker for each round: its destruction drops the signal connection and the pending
        // timer.
        DrivenClockWaker waker;
        connect(this, &DrivenClock::jumped, &waker, &DrivenClockWaker::wake);
        token.onCancel(&waker, [&waker] { emit waker.wake(); });
        // A wait of 5000 ms ends early when advance(60000) passes its deadline; a smaller jump
        // only shortens the next timer.
        QTimer::singleShot(std::max<qint64>(1, now().msecsTo(deadline)), &waker,
                           [&waker] { emit waker.wake(); });
        co_await qCoro(&waker, &DrivenClockWaker::wake);
    }
    token.throwIfCancelled();
}

void DrivenClock::setNow(const QDateTime& now) {
    m_offset = QDateTime::currentDateTimeUtc().msecsTo(now);
    emit jumped();
}

void DrivenClock::advance(qint64 milliseconds) {
    m_offset += milliseconds;
    emit jumped();
}
