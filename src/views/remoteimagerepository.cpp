#include "remoteimagerepository.h"

#include "decodesize.h"
#include "httpclient.h"
#include "networkerror.h"

#include <QBuffer>
#include <QImageIOHandler>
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

using Picture = RemoteImageRepository::Picture;

// Whether the picture's header claims more pixels than the reader may allocate. Checked before
// decoding, since a scaled decode never allocates the whole picture and would otherwise read
// every row of a small hostile file that claims billions of pixels.
bool claimsTooMuch(QSize size, int limitMiB) {
    return limitMiB > 0 &&
           qint64(size.width()) * size.height() * 4 > qint64(limitMiB) * 1024 * 1024;
}

// Runs on the thread pool: decodes straight to the size that `box` needs, so the whole picture is
// never held. A null image when the bytes do not decode.
Picture decode(QByteArray bytes, QSize box, bool fills) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid()) {
        // A format that does not tell its size first: whole, under the reader's limit, then scaled.
        const QImage image = reader.read();
        const QSize size = DecodeSize::forBox(image.size(), box, fills);
        return {size == image.size()
                    ? image
                    : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                image.size()};
    }
    if (claimsTooMuch(stored, reader.allocationLimit()))
        return {};
    // The scaled size is in the file's orientation; a quarter turn comes after it.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize original = turned ? stored.transposed() : stored;
    const QSize size = DecodeSize::forBox(original, box, fills);
    if (size != original)
        reader.setScaledSize(turned ? size.transposed() : size);
    return {reader.read(), original};
}

NetworkError failureOf(const QNetworkReply& reply) {
    // Nobody here aborts a reply except for size, so a cancelled one ran into the time-out.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return NetworkError(QStringLiteral("The request timed out."));
    return NetworkError(reply.errorString());
}

// Whether a decode under way for `box` is at least as large as a request for `wanted` needs,
// whatever the picture's size: a larger box scales at least as much, and filling the width
// scales at least as much as fitting inside.
bool serves(QSize box, bool fills, QSize wanted, bool wantsFill) {
    if (box.isEmpty())
        return true;
    return !wanted.isEmpty() && box.width() >= wanted.width() && box.height() >= wanted.height() &&
           (fills || !wantsFill);
}

} // namespace

RemoteImageRepository::RemoteImageRepository(QObject* parent, qsizetype cacheLimit)
    : QObject(parent) {
    m_cache.setMaxCost(cacheLimit);
    m_downloads.setMaxCost(downloadCacheLimit);
}

RemoteImageRepository& RemoteImageRepository::shared() {
    static RemoteImageRepository instance;
    return instance;
}

void RemoteImageRepository::clearCache() {
    m_cache.clear();
    m_downloads.clear();
}

QSize RemoteImageRepository::cachedSize(const QUrl& url) const {
    const Picture* kept = m_cache.object(url);
    return kept ? kept->image.size() : QSize();
}

int RemoteImageRepository::inFlightCount() const {
    qsizetype decodings = 0;
    for (const QList<Decoding>& list : m_decoding)
        decodings += list.size();
    return int(m_inFlight.size() + decodings);
}

QCoro::Task<Picture> RemoteImageRepository::image(QUrl url, QSize box, bool fills) {
    if (const std::optional<Picture> kept = cached(url, box, fills))
        co_return Picture(*kept);
    if (const std::optional<QFuture<Picture>> running = decodingFor(url, box, fills)) {
        QCoro::Task<Picture> sharing = decoded(*running);
        co_return co_await std::move(sharing);
    }
    const QPointer<RemoteImageRepository> self(this);
    QCoro::Task<QByteArray> fetching = bytesOf(url);
    QByteArray bytes = co_await std::move(fetching);
    if (!self) {
        // Nowhere to keep it: decoded for this request alone.
        QCoro::Task<Picture> alone =
            decoded(QtConcurrent::run(decode, std::move(bytes), box, fills));
        co_return co_await std::move(alone);
    }
    // Someone else's request may have decoded it, or be decoding it, meanwhile.
    if (const std::optional<Picture> kept = cached(url, box, fills))
        co_return Picture(*kept);
    if (const std::optional<QFuture<Picture>> running = decodingFor(url, box, fills)) {
        QCoro::Task<Picture> sharing = decoded(*running);
        co_return co_await std::move(sharing);
    }

    const quint64 id = m_nextDecoding++;
    const QFuture<Picture> decoding = QtConcurrent::run(decode, std::move(bytes), box, fills);
    m_decoding[url].append({id, box, fills, decoding});
    std::exception_ptr failure;
    Picture picture;
    try {
        QCoro::Task<Picture> waiting = decoded(decoding);
        picture = co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        QList<Decoding>& list = self->m_decoding[url];
        list.removeIf([id](const Decoding& d) { return d.id == id; });
        if (list.isEmpty())
            self->m_decoding.remove(url);
        // Bytes that do not decode are not kept either: the next request fetches them again.
        if (failure)
            self->m_downloads.remove(url);
        else
            self->store(url, picture);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return picture;
}

QCoro::Task<QByteArray> RemoteImageRepository::bytesOf(QUrl url) {
    if (const QByteArray* kept = m_downloads.object(url))
        co_return QByteArray(*kept);
    if (const auto running = m_inFlight.constFind(url); running != m_inFlight.cend()) {
        // Someone else's download: wait for its bytes, leave its entry alone.
        QFuture<QByteArray> transfer = *running;
        co_return co_await transfer;
    }

    const QPointer<RemoteImageRepository> self(this);
    QPromise<QByteArray> promise;
    promise.start();
    m_inFlight.insert(url, promise.future());
    QByteArray bytes;
    std::exception_ptr failure;
    try {
        QCoro::Task<QByteArray> transfer = download(url);
        bytes = co_await std::move(transfer);
    } catch (...) {
        failure = std::current_exception();
    }
    // Every waiter resumes now, whatever happened.
    if (failure)
        promise.setException(failure);
    else
        promise.addResult(bytes);
    promise.finish();
    if (self) {
        self->m_inFlight.remove(url);
        // A file larger than the whole allowance is not kept (QCache refuses it).
        if (!failure)
            self->m_downloads.insert(url, new QByteArray(bytes),
                                     std::max<qsizetype>(1, bytes.size()));
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return bytes;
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

QCoro::Task<Picture> RemoteImageRepository::decoded(QFuture<Picture> decoding) {
    const Picture picture = co_await decoding;
    if (picture.image.isNull())
        throw RemoteImageError::cannotDecodeContentData();
    co_return Picture(picture);
}

std::optional<Picture> RemoteImageRepository::cached(const QUrl& url, QSize box, bool fills) {
    const Picture* kept = m_cache.object(url);
    if (!kept ||
        !DecodeSize::covers(kept->image.size(), DecodeSize::forBox(kept->originalSize, box, fills)))
        return std::nullopt;
    return *kept;
}

std::optional<QFuture<Picture>> RemoteImageRepository::decodingFor(const QUrl& url, QSize box,
                                                                   bool fills) const {
    for (const Decoding& decoding : m_decoding.value(url))
        if (serves(decoding.box, decoding.fills, box, fills))
            return decoding.result;
    return std::nullopt;
}

void RemoteImageRepository::store(const QUrl& url, const Picture& picture) {
    // Only a larger decode replaces the one kept: it serves every smaller request too.
    if (const Picture* kept = m_cache.object(url);
        kept && DecodeSize::covers(kept->image.size(), picture.image.size()))
        return;
    m_cache.insert(url, new Picture(picture), std::max<qsizetype>(1, picture.image.sizeInBytes()));
}
