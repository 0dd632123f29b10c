/*
 * Listens on a free loopback port in a thread of its own, records the requests and lets a handler
 * choose the reply. received() cuts requests out of a connection's bytes and answer() writes the
 * reply, both in the server's thread, where the sockets live. The constructor blocks until the
 * port is known, so url() can be used straight away. m_mutex guards the handler, the request list
 * and the count of closed connections, which the test's thread also uses.
 */
#include "scriptedserver.h"

#include <QMutexLocker>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// Tells a missing header from one with an empty value; header() returns an empty array for both.
bool ScriptedServer::Request::hasHeader(QByteArrayView name) const {
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray ScriptedServer::Request::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

ScriptedServer::ScriptedServer(Handler handler)
    : m_handler(handler ? std::move(handler)
                        : [](const Request&) { return Answer::json(200, "[]"); }) {
    // The queued call holds a reference to this local, which is sound because the constructor
    // waits on it before returning.
    QSemaphore ready;
    // Queued calls run in the thread of their context object, so the context lives there.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_context,
        [this, &ready] {
            // Created inside the call so that the server, and the sockets it makes, belong to
            // m_thread.
            m_server = new QTcpServer;
            // Port 0 lets the system pick a free one, so the real number can be read only after
            // listen().
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                // One signal may stand for several waiting connections, so the queue is emptied.
                while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                     [this, socket] { received(socket); });
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                        {
                            QMutexLocker lock(&m_mutex);
                            ++m_closedConnections;
                        }
                        // The socket is still emitting its signal here, so it cannot be deleted
                        // directly.
                        socket->deleteLater();
                    });
                }
            });
            // Released after m_port is set: url() reads that field without the lock.
            ready.release();
        },
        Qt::QueuedConnection);
    ready.acquire();
}

ScriptedServer::~ScriptedServer() {
    // The objects must be deleted in their own thread and before its event loop stops. The call
    // blocks, so destroying the server from inside a handler would deadlock.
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

// Takes effect with the next request; one already being answered uses the copy it took.
void ScriptedServer::setHandler(Handler handler) {
    QMutexLocker lock(&m_mutex);
    m_handler = std::move(handler);
}

QUrl ScriptedServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QList<ScriptedServer::Request> ScriptedServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void ScriptedServer::clearRequests() {
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

int ScriptedServer::closedConnections() const {
    QMutexLocker lock(&m_mutex);
    return m_closedConnections;
}

void ScriptedServer::received(QTcpSocket* socket) {
    // Bytes of an unfinished request are kept in a property of the socket, so connections do not
    // mix.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    // Several requests may arrive on one kept-alive connection.
    while (true) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        Request request{requestLine.value(0), requestLine.value(1), {}, {}};
        qsizetype length = 0;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // Nothing has been removed yet, so the next readyRead parses the same head again. With the
        // head ending at 35 and a length of 4, the request needs 43 bytes; at 41 it waits.
        if (buffer.size() < headerEnd + 4 + length)
            break;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        // The handler is copied under the lock but run outside it, so it may block, or call
        // requests() or setHandler(), without a deadlock.
        Handler handler;
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(request);
            handler = m_handler;
        }
        const Answer reply = handler(request);
        // Checked before the delay, because for a trickle delayMs is the gap between bytes and not
        // a wait before the answer.
        if (reply.kind == Answer::Kind::trickle) {
            answer(socket, reply);
        } else if (reply.delayMs > 0) {
            const QPointer<QTcpSocket> guard(socket);
            // With the socket as context, the timer's call is dropped if the connection goes
            // first. The loop meanwhile moves on to the next request.
            QTimer::singleShot(reply.delayMs, socket, [this, guard, reply] {
                if (guard)
                    answer(guard, reply);
            });
        } else {
            answer(socket, reply);
        }
    }
    socket->setProperty("buffer", buffer);
}

void ScriptedServer::answer(QTcpSocket* socket, const Answer& reply) {
    switch (reply.kind) {
    // Writes nothing and leaves the connection open, so the client has to give up.
    case Answer::Kind::hang:
        return;
    case Answer::Kind::close:
        socket->disconnectFromHost();
        return;
    case Answer::Kind::garbage:
        socket->write("this is not HTTP\r\n\r\n");
        // disconnectFromHost() sends what is still queued before closing, so the text above gets
        // out.
        socket->disconnectFromHost();
        return;
    case Answer::Kind::respond:
    case Answer::Kind::trickle:
        break;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const auto& [name, value] : reply.headers)
        response += name + ": " + value + "\r\n";
    // A 204 answer has no body, so it gets neither a length nor the bytes.
    if (reply.status != 204)
        response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "\r\n";
    if (reply.kind != Answer::Kind::trickle) {
        if (reply.status != 204)
            response += reply.body;
        socket->write(response);
        return;
    }
    socket->write(response);
    // The timer is a child of the socket and ends with it. The lambda holds its own copy of the
    // body and position: "abc" at 10 ms goes out at about 10, 20 and 30 ms, then the timer stops.
    auto* timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket,
                     [socket, timer, body = reply.body, sent = 0]() mutable {
                         socket->write(body.mid(sent++, 1));
                         if (sent >= body.size())
                             timer->stop();
                     });
    timer->start(reply.delayMs);
}
