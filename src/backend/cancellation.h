#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <memory>

// Thrown by work that stopped because it was cancelled.
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// The one cancellation primitive: a shared flag that loops check, that network requests and sleeps
// watch (they end early when it is set), and that copies share. A default token is never
// cancelled unless cancel() is called on it or a copy.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    void throwIfCancelled() const;

    // Calls `action` in `context`'s thread once the token is cancelled (at once if it already is).
    // The connection ends with `context`.
    void onCancel(QObject* context, std::function<void()> action) const;

private:
    class State;
    std::shared_ptr<State> m_state;
};
