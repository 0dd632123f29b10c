#include "remoteimagerepository.h"

#include "httpclient.h"
#include "networkerror.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace {

// Stands in for the platform cache, which has no limit of its own but gives memory back under
// pressure: generous, yet bounded.
constexpr qsizetype cacheCostLimit = qsizetype(512) * 1024 * 1024;

// Runs on the thread pool. The reader's allocation limit refuses pictures whose header claims
// more pixels than any post needs, so a small hostile file cannot exhaust memory.
QImage decode(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    return reader.read();
}

NetworkError failureOf(const QNetworkReply& reply) {
    // Nobody here aborts a reply except for size, so a cancelled one ran into the time-out.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return NetworkError(QStringLiteral("The request timed out."));
    return NetworkError(reply.errorString());
}

} // namespace

RemoteImageRepository::RemoteImageRepository(QObject* parent)
    : QObject(parent) {
    m_cache.setMaxCost(cacheCostLimit);
}

RemoteImageRepository& RemoteImageRepository::shared() {
    static RemoteImageRepository instance;
    return instance;
}

QCoro::Task<QImage> RemoteImageRepository::image(QUrl url) {
    if (const QImage* cached = m_cache.object(url))
        co_return *cached;
    const QPointer<RemoteImageRepository> self(this);

    if (const auto running = m_inFlight.constFind(url); running != m_inFlight.cend()) {
        // Someone else's download: wait for its bytes, leave its entry alone.
        QFuture<QByteArray> transfer = *running;
        const QByteArray bytes = co_await transfer;
        if (self) {
            if (const QImage* cached = self->m_cache.object(url))
                co_return *cached;
        }
        const QImage image = co_await decoded(bytes);
        if (self)
            self->store(url, image);
        co_return image;
    }

    QPromise<QByteArray> promise;
    promise.start();
    m_inFlight.insert(url, promise.future());
    QByteArray bytes;
    std::exception_ptr failure;
    try {
        bytes = co_await download(url);
    } catch (...) {
        failure = std::current_exception();
    }
    // Every waiter resumes now, whatever happened.
    if (failure)
        promise.setException(failure);
    else
        promise.addResult(bytes);
    promise.finish();
    if (failure) {
        if (self)
            self->m_inFlight.remove(url);
        std::rethrow_exception(failure);
    }

    QImage image;
    try {
        image = co_await decoded(bytes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (!failure)
            self->store(url, image);
        self->m_inFlight.remove(url);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return image;
}

QCoro::Task<QByteArray> RemoteImageRepository::download(QUrl url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw RemoteImageError::cannotDecodeContentData();

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = HttpClient::manager()->get(request);
    const QPointer<QNetworkReply> guard(reply);
    const auto cleanup = qScopeGuard([guard] {
        if (guard)
            guard->deleteLater();
    });
    // Stop as soon as the announced or received size passes the cap, before it is all in memory.
    const auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, tooLarge](qint64 received, qint64 total) {
                         if (*tooLarge || (received <= maximumBodySize && total <= maximumBodySize))
                             return;
                         *tooLarge = true;
                         reply->abort();
                     });
    co_await qCoro(reply).waitForFinished();
    if (!guard)
        throw NetworkError(QStringLiteral("The request was abandoned."));
    if (*tooLarge)
        throw RemoteImageError::cannotDecodeContentData();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299)
            throw RemoteImageError::cannotDecodeContentData();
        // A body that broke off is a network failure, not a picture to show half of.
        if (reply->error() != QNetworkReply::NoError)
            throw failureOf(*reply);
        co_return reply->readAll();
    }
    switch (reply->error()) {
    case QNetworkReply::NoError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
        // Something answered, but not with HTTP.
        throw RemoteImageError::cannotDecodeContentData();
    default:
        throw failureOf(*reply);
    }
}

QCoro::Task<QImage> RemoteImageRepository::decoded(QByteArray bytes) {
    QFuture<QImage> decoding = QtConcurrent::run(decode, std::move(bytes));
    const QImage image = co_await decoding;
    if (image.isNull())
        throw RemoteImageError::cannotDecodeContentData();
    co_return image;
}

void RemoteImageRepository::store(const QUrl& url, const QImage& image) {
    m_cache.insert(url, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
}
