#include "clock.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <limits>

Clock* Clock::system() {
    static SystemClock* clock = new SystemClock();
    return clock;
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

namespace {

// Wakes a sleeper: when its time has come, or when its token is cancelled.
class Waker : public QObject {
    Q_OBJECT

signals:
    void wake();
};

} // namespace

QCoro::Task<> SystemClock::sleep(qint64 milliseconds, CancellationToken token) {
    token.throwIfCancelled();
    Waker waker;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &waker, &Waker::wake);
    token.onCancel(&waker, [&waker] {
        QMetaObject::invokeMethod(&waker, &Waker::wake, Qt::QueuedConnection);
    });
    timer.start(int(std::min<qint64>(milliseconds, std::numeric_limits<int>::max())));
    co_await qCoro(&waker, &Waker::wake);
    token.throwIfCancelled();
}

ManualClock::ManualClock(QDateTime start, QObject* parent)
    : Clock(parent)
    , m_now(std::move(start)) {}

QCoro::Task<> ManualClock::sleep(qint64 milliseconds, CancellationToken token) {
    token.throwIfCancelled();
    const QDateTime deadline = m_now.addMSecs(milliseconds);
    QPointer<ManualClock> self(this);
    ++m_pending;
    while (self && m_now < deadline && !token.isCancelled()) {
        // A receiver per wait: the awaiter resumes through a queued call, and a second wake in
        // the same turn must not reach an awaiter that has already finished.
        Waker waker;
        connect(this, &ManualClock::advanced, &waker, &Waker::wake);
        token.onCancel(&waker, [&waker] { emit waker.wake(); });
        co_await qCoro(&waker, &Waker::wake);
    }
    if (self)
        --m_pending;
    token.throwIfCancelled();
}

void ManualClock::advance(qint64 milliseconds) {
    m_now = m_now.addMSecs(milliseconds);
    emit advanced();
}

void ManualClock::setNow(const QDateTime& now) {
    m_now = now;
    emit advanced();
}

#include "clock.moc"
