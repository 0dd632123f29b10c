#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QThread>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// An HTTP server on 127.0.0.1 that records every request and answers whatever the test says,
// including answers no well-behaved server gives: late, never, not HTTP, or a closed connection.
// It runs on its own thread, so its answers may be computed by blocking calls (a slow proxy).
class ScriptedServer {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        QByteArray target; // as sent: path and query
        Headers headers;
        QByteArray body;

        QByteArray path() const {
            return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        }
        QByteArray query() const {
            return target.indexOf('?') < 0 ? QByteArray() : target.mid(target.indexOf('?') + 1);
        }
        bool hasHeader(QByteArrayView name) const;
        QByteArray header(QByteArrayView name) const;
    };

    struct Answer {
        // trickle: the head goes out at once, then the body a byte every delayMs.
        enum class Kind { respond, close, garbage, hang, trickle };
        Kind kind = Kind::respond;
        int status = 200;
        QByteArray body;
        Headers headers;
        int delayMs = 0;

        static Answer json(int status, QByteArray body, int delayMs = 0) {
            return {Kind::respond,
                    status,
                    std::move(body),
                    {{"Content-Type", "application/json"}},
                    delayMs};
        }
        static Answer closeConnection() { return {Kind::close, 0, {}, {}, 0}; }
        static Answer notHttp() { return {Kind::garbage, 0, {}, {}, 0}; }
        static Answer never() { return {Kind::hang, 0, {}, {}, 0}; }
        static Answer trickled(QByteArray body, int byteIntervalMs) {
            return {Kind::trickle,
                    200,
                    std::move(body),
                    {{"Content-Type", "text/html"}},
                    byteIntervalMs};
        }
    };

    using Handler = std::function<Answer(const Request&)>;

    explicit ScriptedServer(Handler handler = {});
    ~ScriptedServer();

    void setHandler(Handler handler);
    QUrl url(const QString& path = QStringLiteral("/")) const;
    QList<Request> requests() const;
    void clearRequests();
    // Connections that have ended, closed by either side: with answers that never close one,
    // the client's giving up on a request.
    int closedConnections() const;

private:
    void received(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Answer& answer);

    QThread m_thread;
    QObject* m_context = nullptr;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    Handler m_handler;
    QList<Request> m_requests;
    int m_closedConnections = 0;
};
