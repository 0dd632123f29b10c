#pragma once

#include "clock.h"

// The real time moved by an offset the test sets: waits run in real time, and a jump forward
// ends every wait whose deadline it passes. So an app runs its loops as usual while a test sends
// it to just before midnight.
class DrivenClock : public Clock {
    Q_OBJECT

public:
    using Clock::Clock;

    QDateTime now() const override;
    QCoro::Task<> sleep(qint64 milliseconds, CancellationToken token = {}) override;

    void setNow(const QDateTime& now);
    void advance(qint64 milliseconds);

signals:
    void jumped();

private:
    qint64 m_offset = 0;
};

// One wait's wake-up call.
class DrivenClockWaker : public QObject {
    Q_OBJECT

signals:
    void wake();
};
