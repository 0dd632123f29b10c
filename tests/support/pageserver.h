#pragma once

#include "scriptedserver.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QUrl>

#include <memory>

// Fixed web pages by path for tests, served from a thread of their own (see ScriptedServer), so a
// test may wait on a blocking call while a server process fetches pages from it.
class PageServer {
public:
    struct Page {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    PageServer();

    void setPage(const QString& path, Page page);
    QUrl url(const QString& path = QStringLiteral("/")) const { return m_server->url(path); }
    int requestCount(const QString& path) const;

private:
    std::unique_ptr<QMutex> m_mutex = std::make_unique<QMutex>();
    QHash<QString, Page> m_pages;
    std::unique_ptr<ScriptedServer> m_server;
};
