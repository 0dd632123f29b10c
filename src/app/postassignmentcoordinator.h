#pragma once

#include "supabaseservice.h"

#include <qcoro/qcorotask.h>

// Issues assignment writes with a client of its own. Requests are handed over one at a time;
// while one is in flight the next may start, so quick successive assignments overlap, each
// reporting on its own.
class PostAssignmentCoordinator {
public:
    explicit PostAssignmentCoordinator(SupabaseService service)
        : m_service(std::move(service)) {}

    QCoro::Task<> assign(QString name, qint64 postID) const {
        return m_service.assignUser(name, postID);
    }
    const SupabaseService& service() const { return m_service; }

private:
    SupabaseService m_service;
};
