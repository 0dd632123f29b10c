#pragma once

#include "supabaseservice.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>

// The turn order of assignments: each takes a ticket and waits until it is served.
class AssignmentQueue : public QObject {
    Q_OBJECT

public:
    quint64 nextTicket = 0;
    quint64 serving = 0;

signals:
    void advanced();
};

// Issues assignment writes with a client of its own, one after another. An assignment reads
// every post's hosts and rewrites them; two at once would each miss the other's write and could
// leave a host on two posts, or on the one clicked first. Copies share the turn order.
class PostAssignmentCoordinator {
public:
    explicit PostAssignmentCoordinator(SupabaseService service)
        : m_service(std::move(service))
        , m_queue(std::make_shared<AssignmentQueue>()) {}

    QCoro::Task<> assign(QString name, qint64 postID) const;
    const SupabaseService& service() const { return m_service; }

private:
    SupabaseService m_service;
    std::shared_ptr<AssignmentQueue> m_queue;
};
