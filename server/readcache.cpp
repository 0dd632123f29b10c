#include "readcache.h"

void ReadCache::useVersion(qint64 dataVersion) {
    if (dataVersion == m_version && dataVersion >= 0)
        return;
    m_answers.clear();
    m_bytes = 0;
    m_version = dataVersion;
}

const ReadCache::Answer* ReadCache::find(const QString& request) const {
    if (m_version < 0)
        return nullptr;
    const auto found = m_answers.constFind(request);
    return found == m_answers.constEnd() ? nullptr : &found.value();
}

void ReadCache::keep(const QString& request, Answer answer) {
    const qsizetype size = answer.json.size() + answer.tag.size() + request.size() * 2;
    if (size > m_budget || m_version < 0)
        return;
    // The same few reads come back every time; a cache that overflows is read by something
    // else (a crawl of many queries), and starting over is as good as any order of eviction.
    if (m_bytes + size > m_budget) {
        m_answers.clear();
        m_bytes = 0;
    }
    if (const Answer* old = find(request))
        m_bytes -= old->json.size() + old->tag.size() + request.size() * 2;
    m_answers.insert(request, std::move(answer));
    m_bytes += size;
}
