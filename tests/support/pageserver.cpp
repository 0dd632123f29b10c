#include "pageserver.h"

#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>

PageServer::PageServer() {
    QSemaphore ready;
    // Queued calls run in the thread of their context object, so the context lives there.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_context,
        [this, &ready] {
            m_server = new QTcpServer;
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                     [this, socket] { answer(socket); });
                    QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                     &QObject::deleteLater);
                }
            });
            ready.release();
        },
        Qt::QueuedConnection);
    ready.acquire();
}

PageServer::~PageServer() {
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_server;
            delete m_context;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void PageServer::setPage(const QString& path, Page page) {
    QMutexLocker lock(&m_mutex);
    m_pages.insert(path, std::move(page));
}

QUrl PageServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

int PageServer::requestCount(const QString& path) const {
    QMutexLocker lock(&m_mutex);
    return m_counts.value(path);
}

void PageServer::answer(QTcpSocket* socket) {
    const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    if (!buffer.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QString path = QString::fromUtf8(requestLine.value(1)).section(u'?', 0, 0);
    Page page{404, "text/plain", "not found\n", {}};
    {
        QMutexLocker lock(&m_mutex);
        ++m_counts[path];
        page = m_pages.value(path, page);
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(page.status) + " Answer\r\n" +
                          "Content-Type: " + page.contentType + "\r\n" +
                          "Content-Length: " + QByteArray::number(page.body.size()) + "\r\n" +
                          "Connection: close\r\n";
    for (const auto& [name, value] : page.headers)
        response += name + ": " + value + "\r\n";
    response += "\r\n" + page.body;
    socket->write(response);
    socket->disconnectFromHost();
}
