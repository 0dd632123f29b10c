/*
 * Starts the given task inside a wrapper coroutine that puts its result or exception into locals
 * of await(), then spins a local event loop until the wrapper quits it. Both await() overloads
 * take this path; the one for a task without a value has only an exception to pass on.
 */
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>

// Runs a coroutine to its end from a test, spinning the event loop, and returns its result or
// rethrows its exception. (QCoro::waitFor never returns when the task ends with an exception.)
namespace TestTask {

namespace detail {

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error,
                      bool* done, QEventLoop* loop) {
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> collectVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done,
                                 QEventLoop* loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline void spin(bool& done, QEventLoop& loop, int timeoutMs) {
    // A task that never suspends has already called quit() by now. A loop that is not running
    // ignores that call, so exec() would wait for the timer.
    if (done)
        return;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The timer and the task end the loop in the same way; only done tells them apart.
    if (!done)
        throw std::runtime_error("the task did not finish in time");
}

} // namespace detail

template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 60000) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    detail::collect(std::move(task), &result, &error, &done, &loop);
    detail::spin(done, loop, timeoutMs);
    if (error)
        std::rethrow_exception(error);
    // Without an error collect() has filled the optional, which also spares T a default
    // constructor.
    return std::move(*result);
}

inline void await(QCoro::Task<> task, int timeoutMs = 60000) {
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    detail::collectVoid(std::move(task), &error, &done, &loop);
    detail::spin(done, loop, timeoutMs);
    if (error)
        std::rethrow_exception(error);
}

} // namespace TestTask
