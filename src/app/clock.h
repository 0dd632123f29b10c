#pragma once

#include "cancellation.h"

#include <QDateTime>
#include <QObject>
#include <QTimeZone>
#include <qcoro/qcorotask.h>

// Time and waiting for the models: the wall clock and sleeps that end early when cancelled.
// The models take one; tests give them a ManualClock and drive time themselves.
class Clock : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QDateTime now() const = 0;
    // Ends after `milliseconds`, or early with CancelledError when `token` is cancelled.
    virtual QCoro::Task<> sleep(qint64 milliseconds, CancellationToken token = {}) = 0;

    // The process's real clock.
    static Clock* system();
};

// The real clock: QDateTime and QTimer.
class SystemClock : public Clock {
    Q_OBJECT

public:
    using Clock::Clock;
    QDateTime now() const override;
    QCoro::Task<> sleep(qint64 milliseconds, CancellationToken token = {}) override;
};

// A clock that moves only when told: sleeps end when advance() passes their deadline.
class ManualClock : public Clock {
    Q_OBJECT

public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0),
                                                     QTimeZone::utc()),
                         QObject* parent = nullptr);

    QDateTime now() const override { return m_now; }
    QCoro::Task<> sleep(qint64 milliseconds, CancellationToken token = {}) override;

    void advance(qint64 milliseconds);
    void setNow(const QDateTime& now);
    int pendingSleeps() const { return m_pending; }

signals:
    void advanced();

private:
    QDateTime m_now;
    int m_pending = 0;
};
