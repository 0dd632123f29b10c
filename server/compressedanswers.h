#pragma once

#include <QByteArray>
#include <QMutex>

#include <list>
#include <utility>

// The gzip forms of the last few answers, by entity tag. Copies reload the same unchanged board
// every few seconds; compressing it again for each of them would cost more than the select.
// Shared by the reading threads.
class CompressedAnswers {
public:
    explicit CompressedAnswers(qsizetype budgetBytes)
        : m_budget(budgetBytes) {}

    // The gzip form of the body, compressed now only if the tag has not been seen lately.
    QByteArray gzipped(const QByteArray& tag, const QByteArray& body);

    qsizetype cachedBytes() const;

private:
    mutable QMutex m_mutex;
    const qsizetype m_budget;
    qsizetype m_bytes = 0;
    std::list<std::pair<QByteArray, QByteArray>> m_recent; // newest first
};
