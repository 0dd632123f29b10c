/*
 * Lets assignments write one at a time, in call order, by handing each a ticket.
 */
#include "postassignmentcoordinator.h"

#include <qcoro/qcorosignal.h>

QCoro::Task<> PostAssignmentCoordinator::assign(QString name, qint64 postID) const {
    const SupabaseService service = m_service;
    const std::shared_ptr<AssignmentQueue> queue = m_queue;
    const quint64 ticket = queue->nextTicket++;
    while (queue->serving != ticket)
        co_await qCoro(queue.get(), &AssignmentQueue::advanced);
    std::exception_ptr failure;
    try {
        co_await service.assignUser(name, postID);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after a failure too, because an unserved ticket would leave all later assignments
    // waiting forever.
    ++queue->serving;
    emit queue->advanced();
    if (failure)
        std::rethrow_exception(failure);
}
