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

RawResponse send(const QUrl& server, const QByteArray& method, const QByteArray& target,
                 const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                 int timeoutMs) {
    RawResponse response;
    QTcpSocket socket;
    socket.connectToHost(server.host(), quint16(server.port()));
    if (!socket.waitForConnected(timeoutMs))
        return response;
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: " + server.host().toUtf8() +
                         ':' + QByteArray::number(server.port()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    if (!body.isEmpty() || method == "POST" || method == "PATCH")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);

    QByteArray received;
    const QDeadlineTimer deadline(timeoutMs);
    qint64 expectedTotal = -1;
    while (!deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        received += socket.readAll();
        const qsizetype headerEnd = received.indexOf("\r\n\r\n");
        if (headerEnd >= 0 && expectedTotal < 0) {
            const QList<QByteArray> lines = received.left(headerEnd).split('\n');
            for (const QByteArray& line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                    expectedTotal = headerEnd + 4 + line.mid(colon + 1).trimmed().toLongLong();
            }
            if (expectedTotal < 0 && lines.first().contains(" 204 "))
                expectedTotal = headerEnd + 4;
        }
        if (expectedTotal >= 0 && received.size() >= expectedTotal)
            break;
    }
    const qsizetype headerEnd = received.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return response;
    const QList<QByteArray> lines = received.left(headerEnd).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    response.status = statusLine.value(1).toInt();
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    response.body = received.mid(headerEnd + 4);
    if (expectedTotal >= 0)
        response.body.truncate(expectedTotal - headerEnd - 4);
    return response;
}

} // namespace RawHttp
