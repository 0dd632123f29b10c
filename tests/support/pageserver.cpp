/*
 * Answers requests from a table of pages by path, with a plain-text 404 for a path not in it.
 * Tests fill the table while the server's thread reads it, so both sides hold m_mutex.
 */
#include "pageserver.h"

#include <QMutexLocker>

// The handler keeps this, so the object must stay where it was built. m_server is declared last
// and therefore destroyed first, before the table and mutex its handler uses.
PageServer::PageServer() {
    m_server = std::make_unique<ScriptedServer>([this](const ScriptedServer::Request& request) {
        QMutexLocker lock(m_mutex.get());
        const auto page = m_pages.constFind(QString::fromUtf8(request.path()));
        if (page == m_pages.constEnd())
            return ScriptedServer::Answer{ScriptedServer::Answer::Kind::respond,
                                          404,
                                          "not found\n",
                                          {{"Content-Type", "text/plain"}},
                                          0};
        ScriptedServer::Headers headers = page->headers;
        headers.prepend({"Content-Type", page->contentType});
        return ScriptedServer::Answer{ScriptedServer::Answer::Kind::respond, page->status,
                                      page->body, headers, 0};
    });
}

// Replaces an earlier page at the same path, so a test can change what later requests get.
void PageServer::setPage(const QString& path, Page page) {
    QMutexLocker lock(m_mutex.get());
    m_pages.insert(path, std::move(page));
}

int PageServer::requestCount(const QString& path) const {
    int count = 0;
    for (const ScriptedServer::Request& request : m_server->requests()) {
        if (QString::fromUtf8(request.path()) == path)
            ++count;
    }
    return count;
}
