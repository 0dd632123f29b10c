/*
 * Builds HTTP/1.1 requests as plain bytes, writes them to a blocking QTcpSocket and cuts the
 * answers out of the bytes that come back. readHead() parses without consuming, and takeResponse()
 * uses it to remove whole answers from the front of a buffer. readResponses() repeats that while
 * it reads, and pipeline() runs on top of it. send() has a read loop of its own because it also
 * accepts an answer that ends at the close of the connection, which takeResponse() leaves in the
 * buffer as incomplete.
 */
#include "rawhttp.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

QByteArray RawResponse::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

namespace RawHttp {

QByteArray request(const QUrl& server, const QByteArray& method, const QByteArray& target,
                   const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                   bool keepAlive) {
    // The URL must name its port: QUrl::port() gives -1 when there is none.
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: " + server.host().toUtf8() +
                       ':' + QByteArray::number(server.port()) + "\r\n";
    if (!keepAlive)
        bytes += "Connection: close\r\n";
    for (const auto& [name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    // An empty POST or PATCH still states a length of 0, so the server need not guess whether a
    // body follows.
    if (!body.isEmpty() || method == "POST" || method == "PATCH")
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

namespace {

// The head of an answer at the front of `received`, and where its body ends (-1: at the close).
struct Head {
    RawResponse response;
    qsizetype bodyStart = 0;
    qsizetype end = -1;
};

// Returns nullopt until the blank line after the head has arrived. For "HTTP/1.1 200
// OK\r\nContent-Length: 2\r\n\r\nhi" the head ends at 34, so bodyStart is 38 and end is 40.
std::optional<Head> readHead(const QByteArray& received) {
    const qsizetype headerEnd = received.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    Head head;
    head.bodyStart = headerEnd + 4;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() takes off
    // below.
    const QList<QByteArray> lines = received.left(headerEnd).split('\n');
    // A status line without a second word gives status 0, since value(1) is then empty.
    head.response.status = lines.first().trimmed().split(' ').value(1).toInt();
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            head.response.headers.append(
                {line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const int status = head.response.status;
    // A stated length decides first. Without one, 1xx, 204 and 304 end with their head, and other
    // answers keep -1.
    if (head.response.header("Content-Length").size())
        head.end = head.bodyStart + head.response.header("Content-Length").toLongLong();
    else if (status < 200 || status == 204 || status == 304)
        head.end = head.bodyStart;
    return head;
}

} // namespace

std::optional<RawResponse> takeResponse(QByteArray& received) {
    while (true) {
        std::optional<Head> head = readHead(received);
        // The buffer is left untouched here, so the caller can append more bytes and ask again.
        if (!head || head->end < 0 || received.size() < head->end)
            return std::nullopt;
        head->response.body = received.mid(head->bodyStart, head->end - head->bodyStart);
        received.remove(0, head->end);
        if (head->response.status >= 200)
            return head->response;
        // An interim answer (100 Continue) is not the answer.
    }
}

QList<RawResponse> readResponses(QTcpSocket& socket, int count, int timeoutMs) {
    QList<RawResponse> responses;
    QByteArray received;
    const QDeadlineTimer deadline(timeoutMs);
    while (responses.size() < count && !deadline.hasExpired()) {
        // One read may bring several answers, so the buffer is emptied of whole ones before
        // waiting for more.
        while (std::optional<RawResponse> response = takeResponse(received))
            responses.append(*response);
        if (responses.size() >= count)
            break;
        // waitForReadyRead() waits for new data, so bytes already held by the socket must be taken
        // without it. It fails on a close as well as on a time-out.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        received += socket.readAll();
    }
    return responses;
}

QList<RawResponse> pipeline(const QUrl& server, const QByteArray& requests, int count,
                            int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(server.host(), quint16(server.port()));
    if (!socket.waitForConnected(timeoutMs))
        return {};
    // This only queues the bytes; the waiting in readResponses() sends them. Requests before the
    // last should be built with keepAlive, or the server may close early.
    socket.write(requests);
    return readResponses(socket, count, timeoutMs);
}

std::unique_ptr<QTcpSocket> sendUnanswered(const QUrl& server, const QByteArray& method,
                                           const QByteArray& target,
                                           const QList<QPair<QByteArray, QByteArray>>& headers,
                                           const QByteArray& body, int timeoutMs) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(server.host(), quint16(server.port()));
    if (!socket->waitForConnected(timeoutMs))
        return {};
    socket->write(request(server, method, target, headers, body));
    // No event loop need be running here, so the socket has to be given time to push the request
    // out.
    socket->waitForBytesWritten(timeoutMs);
    return socket;
}

RawResponse send(const QUrl& server, const QByteArray& method, const QByteArray& target,
                 const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                 int timeoutMs) {
    QTcpSocket socket;
    // Reads the error when called, so it reports the latest failure; status stays 0.
    const auto noAnswer = [&socket] {
        RawResponse none;
        none.socketError = socket.error();
        return none;
    };
    socket.connectToHost(server.host(), quint16(server.port()));
    if (!socket.waitForConnected(timeoutMs))
        return noAnswer();
    socket.write(request(server, method, target, headers, body));

    // Read until the answer is whole, or until the server closes when it gives no length.
    QByteArray received;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (const std::optional<Head> head = readHead(received);
            head && head->end >= 0 && received.size() >= head->end)
            break;
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        received += socket.readAll();
    }
    // Parsed again because the loop also ends on a close or time-out. A head without a known end
    // then takes all that followed it as the body.
    std::optional<Head> head = readHead(received);
    if (!head)
        return noAnswer();
    head->response.body = received.mid(head->bodyStart);
    // Drops bytes past the stated length; a body that was cut short stays as it is.
    if (head->end >= 0)
        head->response.body.truncate(head->end - head->bodyStart);
    return head->response;
}

} // namespace RawHttp
