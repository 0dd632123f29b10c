#pragma once

#include "cancellation.h"

#include <QFuture>
#include <QMap>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <exception>
#include <memory>

// One piece of work (a download, a decode) and the requests waiting for its result. Each waiter
// has a promise of its own, so one that stops waiting resumes at once while the others wait on.
// Once nobody waits any more the work is told to stop (stopToken()), a moment later, so that a
// request arriving meanwhile for the same thing keeps it going. Main thread only; hold it by
// shared_ptr.
template <typename T>
class SharedWork : public std::enable_shared_from_this<SharedWork<T>> {
public:
    SharedWork() = default;
    SharedWork(const SharedWork&) = delete;
    SharedWork& operator=(const SharedWork&) = delete;
    ~SharedWork() { fail(std::make_exception_ptr(CancelledError())); }

    // The result for one more waiter. It ends with CancelledError as soon as `waiting` is
    // cancelled, whatever the work does.
    QFuture<T> join(const CancellationToken& waiting) {
        const quint64 id = m_nextWaiter++;
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        m_waiters.insert(id, promise);
        const QFuture<T> result = promise->future();
        waiting.onCancel(&m_context, [this, id] { leave(id); });
        return result;
    }

    // Whether the work was told to stop: nobody will take its result.
    bool isStopped() const { return m_stop.isCancelled(); }
    const CancellationToken& stopToken() const { return m_stop; }

    // Hands the result, or the failure, to everyone still waiting.
    void finish(const T& result) {
        m_finished = true;
        for (const auto& promise : std::as_const(m_waiters)) {
            promise->addResult(result);
            promise->finish();
        }
        m_waiters.clear();
    }
    void fail(std::exception_ptr error) {
        m_finished = true;
        for (const auto& promise : std::as_const(m_waiters))
            end(*promise, error);
        m_waiters.clear();
    }

private:
    static void end(QPromise<T>& promise, std::exception_ptr error) {
        promise.setException(error);
        promise.finish();
    }

    void leave(quint64 id) {
        const std::shared_ptr<QPromise<T>> promise = m_waiters.take(id);
        if (!promise)
            return;
        end(*promise, std::make_exception_ptr(CancelledError()));
        if (!m_waiters.isEmpty() || m_finished)
            return;
        // Not at once: the last waiter may be leaving from inside its own destructor, and the
        // work's stopping resumes coroutines.
        QTimer::singleShot(0, [weak = this->weak_from_this()] {
            // Held while it stops: stopping may let go of every other reference.
            if (const std::shared_ptr<SharedWork> self = weak.lock();
                self && self->m_waiters.isEmpty() && !self->m_finished)
                self->m_stop.cancel();
        });
    }

    QObject m_context;
    // In the order they joined, which is the order they resume in.
    QMap<quint64, std::shared_ptr<QPromise<T>>> m_waiters;
    quint64 m_nextWaiter = 0;
    bool m_finished = false;
    CancellationToken m_stop;
};
