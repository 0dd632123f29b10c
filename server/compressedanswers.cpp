#include "compressedanswers.h"

#include "answerencoding.h"

QByteArray CompressedAnswers::gzipped(const QByteArray& tag, const QByteArray& body) {
    {
        const QMutexLocker lock(&m_mutex);
        for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
            if (it->first == tag) {
                m_recent.splice(m_recent.begin(), m_recent, it);
                return m_recent.front().second;
            }
        }
    }
    // Compressed outside the lock: another thread may do the same body at once, which is rare
    // and only costs time.
    QByteArray compressed = AnswerEncoding::gzip(body);
    const QMutexLocker lock(&m_mutex);
    if (compressed.size() > m_budget)
        return compressed;
    m_recent.emplace_front(tag, compressed);
    m_bytes += compressed.size();
    while (m_bytes > m_budget) {
        m_bytes -= m_recent.back().second.size();
        m_recent.pop_back();
    }
    return compressed;
}

qsizetype CompressedAnswers::cachedBytes() const {
    const QMutexLocker lock(&m_mutex);
    return m_bytes;
}
