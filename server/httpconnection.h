#pragma once

#include "httpmessage.h"
#include "httprequestparser.h"

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <optional>

class ConnectionSocket;
class QTcpSocket;

// One client connection of the HTTP server. Requests are framed by HttpRequestParser and answered
// in the order they arrived, as HTTP/1.1 requires of pipelined requests. Requests with safe
// methods (GET, HEAD, OPTIONS) are answered side by side; any other request waits for every
// earlier one, and every later one waits for it. The connection stops reading while
// maxPendingAnswers of its answers are owed or maxUnsentBytes of them wait for the client to read,
// so a client that sends many requests and reads slowly holds only a few answers in memory.
// A connection with nothing to do for idleTimeoutMs is dropped, and one whose request head takes
// longer than headTimeoutMs is answered 408 and closed. A client that shuts its sending side
// still gets every answer it is owed. The connection owns the socket and deletes itself when the
// socket closes.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<QCoro::Task<HttpReply>(HttpRequest)>;

    struct Limits {
        qint64 maxRequestBytes = 8 * 1024 * 1024;
        int idleTimeoutMs = 120000;
        int maxPendingAnswers = 4;
        qint64 maxUnsentBytes = 1024 * 1024;
        // From the first byte of a request to the end of its head.
        int headTimeoutMs = 30000;
        // The methods the server takes anywhere, named in a 501 answer.
        QByteArray allowedMethods = "GET, HEAD, POST, PATCH, DELETE";
    };

    // A protocol that takes over a connection whose first request asks for it (a web socket).
    // The new owner gets the request and the connection, holding every byte that followed it.
    struct Upgrade {
        QByteArray requestPrefix; // how such a request starts, e.g. "GET /realtime/"
        std::function<bool(const HttpRequest&)> accepts;
        std::function<void(ConnectionSocket*, const HttpRequest&)> takeOver;
    };

    HttpConnection(QTcpSocket* socket, Handler handler, Limits limits, QObject* parent = nullptr,
                   Upgrade upgrade = {});
    ~HttpConnection() override;

    // The bytes of an answer as they go on the wire.
    static QByteArray serialize(const HttpReply& reply, bool withBody, bool close);

private:
    struct Exchange {
        quint64 id = 0;
        HttpRequest request;
        bool safe = false;
        bool started = false;
        std::optional<HttpReply> reply;
    };

    void progress();
    bool offerUpgrade();
    void adoptSocket();
    ConnectionSocket* detachSocket(qsizetype skippedBytes);
    void answerAndClose(int status, const QString& reason);
    bool holdsBack() const;
    bool readRequests();
    bool startRequests();
    bool writeAnswers();
    QCoro::Task<> run(quint64 id);
    void timedOut();
    void headTimedOut();

    // Until it is known whether another protocol takes the connection over, Qt's socket reads
    // (so it can be handed over unread); after that, the connection's own descriptor.
    QTcpSocket* m_socket;
    int m_descriptor = -1;
    ConnectionSocket* m_connection = nullptr;
    Handler m_handler;
    Limits m_limits;
    HttpRequestParser m_parser;
    std::deque<Exchange> m_exchanges;
    quint64 m_nextID = 0;
    bool m_readingDone = false; // a failure or a last request: nothing more is read
    bool m_continueSent = false;
    bool m_inProgress = false;
    bool m_progressAgain = false;
    QTimer m_idle;
    QTimer m_headDeadline;
    Upgrade m_upgrade;
    bool m_upgradeDecided = false;
    bool m_waitingForHead = false; // what may be an upgrade request has not fully arrived
};
