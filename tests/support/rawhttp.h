#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// A deliberately plain HTTP/1.1 client for tests: the request goes out byte for byte as written
// (no URL normalisation), one request per connection, and the answer is read whole.
struct RawResponse {
    int status = 0; // 0: no answer (connection refused or closed)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(QByteArrayView name) const;
};

namespace RawHttp {

// `target` is the request target as sent, e.g. "/rest/v1/sms?select=id".
RawResponse send(const QUrl& server, const QByteArray& method, const QByteArray& target,
                 const QList<QPair<QByteArray, QByteArray>>& headers = {},
                 const QByteArray& body = {}, int timeoutMs = 30000);

} // namespace RawHttp
