/*
 * Sends requests through one shared manager and turns each outcome into a Response or an
 * exception. An HTTP error status is still an answer and is returned, so callers must check it
 * themselves; exceptions mean cancellation or no usable answer. The encoding helpers are separate
 * and build text for queries and forms.
 */
#include "httpclient.h"

#include "networkerror.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <qcoro/qcoronetworkreply.h>

namespace HttpClient {

// The application object owns the manager. The QPointer turns null when the manager is destroyed,
// so a later call makes a new one instead of returning a dangling pointer.
QNetworkAccessManager* manager() {
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return shared;
}

QCoro::Task<Response> send(QNetworkRequest request, QByteArray verb, QByteArray body,
                           CancellationToken token) {
    token.throwIfCancelled();
    QNetworkReply* reply = manager()->sendCustomRequest(request, verb, body);
    // The reply may be destroyed while the coroutine is suspended, so the guard is tested before
    // the reply is touched again.
    const QPointer<QNetworkReply> guard(reply);
    const auto cleanup = qScopeGuard([guard] {
        if (guard)
            guard->deleteLater();
    });
    // Aborting finishes the reply, which wakes the wait below.
    token.onCancel(reply, [reply] { reply->abort(); });
    co_await qCoro(reply).waitForFinished();
    if (!guard)
        throw NetworkError(QStringLiteral("The request was abandoned."));
    // Must come before the error switch: an aborted reply carries the same error as a time-out and
    // would be reported as one.
    if (token.isCancelled())
        throw CancelledError();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return Response{status.toInt(), reply->readAll(), reply->rawHeader("ETag")};
    switch (reply->error()) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
        // Something answered, but not with HTTP.
        co_return Response{std::nullopt, reply->readAll(), {}};
    case QNetworkReply::OperationCanceledError:
        // Nobody here aborted it: the transfer time-out did.
        throw NetworkError(QStringLiteral("The request timed out."));
    default:
        throw NetworkError(reply->errorString());
    }
}

QByteArray encodeComponent(const QString& text) {
    // Left as they are: unreserved characters and the query's harmless sub-delimiters, which
    // include PostgREST's operator characters "." "," "(" ")".
    return text.toUtf8().toPercentEncoding("!$'()*,/:?@");
}

// For example, ("a", "1&2") and ("b", "x y") give "a=1%262&b=x%20y".
QByteArray encodeQuery(const QList<QPair<QString, QString>>& items) {
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += encodeComponent(name) + '=' + encodeComponent(value);
    }
    return query;
}

} // namespace HttpClient
