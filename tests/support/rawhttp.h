#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <memory>
#include <optional>

class QTcpSocket;

// A deliberately plain HTTP/1.1 client for tests: the request goes out byte for byte as written
// (no URL normalisation), and answers are read whole. send() makes one request per connection;
// pipeline() sends many on one connection without waiting for answers.
struct RawResponse {
    int status = 0; // 0: no answer (connection refused or closed)
    // Why send() got no answer: refused, closed or reset by the server, or timed out.
    QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(QByteArrayView name) const;
};

namespace RawHttp {

// `target` is the request target as sent, e.g. "/rest/v1/sms?select=id".
RawResponse send(const QUrl& server, const QByteArray& method, const QByteArray& target,
                 const QList<QPair<QByteArray, QByteArray>>& headers = {},
                 const QByteArray& body = {}, int timeoutMs = 30000);

// The bytes of one request; "Connection: close" unless keepAlive.
QByteArray request(const QUrl& server, const QByteArray& method, const QByteArray& target,
                   const QList<QPair<QByteArray, QByteArray>>& headers = {},
                   const QByteArray& body = {}, bool keepAlive = false);

// Takes the first whole answer (framed by Content-Length, or bodiless) off the front of
// `received`; nullopt while it is incomplete.
std::optional<RawResponse> takeResponse(QByteArray& received);

// Reads answers from the socket until `count` came, the connection closed or time ran out.
QList<RawResponse> readResponses(QTcpSocket& socket, int count, int timeoutMs = 60000);

// A connection with the request sent on it and its answer not yet read (for requests that must be
// under way together); null when the server cannot be reached.
std::unique_ptr<QTcpSocket> sendUnanswered(const QUrl& server, const QByteArray& method,
                                           const QByteArray& target,
                                           const QList<QPair<QByteArray, QByteArray>>& headers = {},
                                           const QByteArray& body = {}, int timeoutMs = 10000);

// Sends `requests` (whole request bytes, back to back) on one connection at once and reads up
// to `count` answers.
QList<RawResponse> pipeline(const QUrl& server, const QByteArray& requests, int count,
                            int timeoutMs = 60000);

} // namespace RawHttp
