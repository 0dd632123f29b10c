#pragma once

#include "cancellation.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

// The process's one HTTP client (a QNetworkAccessManager on the main thread), awaited with QCoro.
namespace HttpClient {

struct Response {
    // The HTTP status; absent when the answer was not an HTTP response (garbage, or the
    // connection closed without a status line).
    std::optional<int> status;
    QByteArray body;
    // The answer's entity tag, when it sent one.
    QByteArray etag;
};

QNetworkAccessManager* manager();

// Sends the request. Throws NetworkError when no answer could be had (no connection, time-out)
// and CancelledError when `token` is cancelled first (the request is aborted).
QCoro::Task<Response> send(QNetworkRequest request, QByteArray verb, QByteArray body = {},
                           CancellationToken token = {});

// Percent-encodes one query or form component. Besides what the URL syntax requires, "+", "&",
// "=", ";", "#" and "%" are encoded too, so a receiver that reads "+" as a space or splits at
// "&" or ";" still decodes exactly the text that was meant.
QByteArray encodeComponent(const QString& text);
// name=value pairs joined by "&", each side encoded as above.
QByteArray encodeQuery(const QList<QPair<QString, QString>>& items);

} // namespace HttpClient
