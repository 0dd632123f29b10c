#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <memory>

class QTcpServer;

// A small web server on 127.0.0.1 for tests, serving fixed answers by path from its own thread, so
// a test may wait on a blocking call while a server process fetches pages from it.
class PageServer {
public:
    struct Page {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    PageServer();
    ~PageServer();

    void setPage(const QString& path, Page page);
    QUrl url(const QString& path = QStringLiteral("/")) const;
    int requestCount(const QString& path) const;

private:
    void answer(class QTcpSocket* socket);

    QThread m_thread;
    QObject* m_context = nullptr;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QString, Page> m_pages;
    QHash<QString, int> m_counts;
};
