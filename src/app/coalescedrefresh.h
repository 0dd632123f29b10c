#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// Runs a refresh when asked, at most one at a time: a request while one runs queues exactly one
// more (which will see everything the requests asked for), and further requests join that one.
// A burst of change notices so costs at most two refreshes.
class CoalescedRefresh {
public:
    using Refresh = std::function<QCoro::Task<>()>;

    explicit CoalescedRefresh(Refresh refresh);
    ~CoalescedRefresh();
    CoalescedRefresh(const CoalescedRefresh&) = delete;
    CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;

    void request();
    bool isRunning() const { return m_state->running; }

private:
    struct State {
        Refresh refresh;
        bool running = false;
        bool queued = false;
        bool gone = false;
    };
    static QCoro::Task<> run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};
