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
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <atomic>
#include <memory>
#include <optional>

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
// never held. A null image when the bytes do not decode; nothing when, by the time the pool gets
// to it, nobody wants it any more.
std::optional<Picture> decode(QByteArray bytes, QSize box, bool fills,
                              std::shared_ptr<const std::atomic_bool> abandoned) {
    if (*abandoned)
        return std::nullopt;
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
        return Picture{size == image.size()
                           ? image
                           : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                       image.size()};
    }
    if (claimsTooMuch(stored, reader.allocationLimit()))
        return Picture{};
    // The scaled size is in the file's orientation; a quarter turn comes after it.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize original = turned ? stored.transposed() : stored;
    const QSize size = DecodeSize::forBox(original, box, fills);
    if (size != original)
        reader.setScaledSize(turned ? size.transposed() : size);
    return Picture{reader.read(), original};
}

NetworkError failureOf(const QNetworkReply& reply) {
    // Replies aborted for their size or because nobody waits are dealt with before, so a
    // cancelled one ran into the time-out.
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

QCoro::Task<Picture> RemoteImageRepository::image(QUrl url, QSize box, bool fills,
                                                  CancellationToken waiting) {
    waiting.throwIfCancelled();
    if (const std::optional<Picture> kept = cached(url, box, fills))
        co_return Picture(*kept);
    if (const std::shared_ptr<SharedWork<Picture>> running = decodingFor(url, box, fills)) {
        QFuture<Picture> sharing = running->join(waiting);
        Picture picture = co_await sharing;
        co_return picture;
    }
    const QPointer<RemoteImageRepository> self(this);
    QFuture<QByteArray> fetching = bytesOf(url, waiting);
    QByteArray bytes = co_await fetching;
    if (!self) {
        // Nowhere to keep it: decoded for this request alone.
        QFuture<std::optional<Picture>> alone = QtConcurrent::run(
            decode, std::move(bytes), box, fills, std::make_shared<std::atomic_bool>(false));
        const std::optional<Picture> picture = co_await alone;
        if (!picture || picture->image.isNull())
            throw RemoteImageError::cannotDecodeContentData();
        co_return Picture(*picture);
    }
    // The bytes may have come just as the requester left.
    waiting.throwIfCancelled();
    // Someone else's request may have decoded it, or be decoding it, meanwhile.
    if (const std::optional<Picture> kept = cached(url, box, fills))
        co_return Picture(*kept);
    if (const std::shared_ptr<SharedWork<Picture>> running = decodingFor(url, box, fills)) {
        QFuture<Picture> sharing = running->join(waiting);
        Picture picture = co_await sharing;
        co_return picture;
    }

    const Decoding decoding{m_nextDecoding++, box, fills, std::make_shared<SharedWork<Picture>>()};
    m_decoding[url].append(decoding);
    QFuture<Picture> mine = decoding.work->join(waiting);
    runDecoding(url, decoding, std::move(bytes));
    Picture picture = co_await mine;
    co_return picture;
}

QFuture<QByteArray> RemoteImageRepository::bytesOf(const QUrl& url,
                                                   const CancellationToken& waiting) {
    if (const QByteArray* kept = m_downloads.object(url))
        return QtFuture::makeReadyFuture(QByteArray(*kept));
    std::shared_ptr<Download> transfer = m_inFlight.value(url);
    const bool starts = !transfer || transfer->isStopped();
    if (starts) {
        transfer = std::make_shared<Download>();
        m_inFlight.insert(url, transfer);
    }
    // Joined before the download starts, since a refused URL fails it at once.
    QFuture<QByteArray> bytes = transfer->join(waiting);
    if (starts)
        runDownload(url, transfer);
    return bytes;
}

QCoro::Task<> RemoteImageRepository::runDownload(QUrl url, std::shared_ptr<Download> transfer) {
    const QPointer<RemoteImageRepository> self(this);
    QByteArray bytes;
    std::exception_ptr failure;
    try {
        QCoro::Task<QByteArray> downloading = download(url, transfer->stopToken());
        bytes = co_await std::move(downloading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // A stopped download may have been replaced by a newer request's.
        if (self->m_inFlight.value(url) == transfer)
            self->m_inFlight.remove(url);
        // A file larger than the whole allowance is not kept (QCache refuses it), nor is an
        // aborted one.
        if (!failure)
            self->m_downloads.insert(url, new QByteArray(bytes),
                                     std::max<qsizetype>(1, bytes.size()));
    }
    if (failure)
        transfer->fail(failure);
    else
        transfer->finish(bytes);
}

QCoro::Task<> RemoteImageRepository::runDecoding(QUrl url, Decoding decoding, QByteArray bytes) {
    const QPointer<RemoteImageRepository> self(this);
    // Read on the pool thread as the decode begins: one nobody waits for by then is skipped.
    const auto abandoned = std::make_shared<std::atomic_bool>(false);
    decoding.work->stopToken().onCancel(this, [abandoned] { *abandoned = true; });
    QFuture<std::optional<Picture>> running =
        QtConcurrent::run(decode, std::move(bytes), decoding.box, decoding.fills, abandoned);
    const std::optional<Picture> picture = co_await running;
    if (self) {
        QList<Decoding>& list = self->m_decoding[url];
        list.removeIf([id = decoding.id](const Decoding& d) { return d.id == id; });
        if (list.isEmpty())
            self->m_decoding.remove(url);
        // Bytes that do not decode are not kept either: the next request fetches them again.
        if (picture && picture->image.isNull())
            self->m_downloads.remove(url);
        else if (picture)
            self->store(url, *picture);
    }
    if (!picture)
        decoding.work->fail(std::make_exception_ptr(CancelledError()));
    else if (picture->image.isNull())
        decoding.work->fail(std::make_exception_ptr(RemoteImageError::cannotDecodeContentData()));
    else
        decoding.work->finish(*picture);
}

QCoro::Task<QByteArray> RemoteImageRepository::download(QUrl url, CancellationToken stop) {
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
    stop.onCancel(reply, [reply] { reply->abort(); });
    co_await qCoro(reply).waitForFinished();
    if (!guard)
        throw NetworkError(QStringLiteral("The request was abandoned."));
    if (stop.isCancelled())
        throw CancelledError();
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

std::optional<Picture> RemoteImageRepository::cached(const QUrl& url, QSize box, bool fills) {
    const Picture* kept = m_cache.object(url);
    if (!kept ||
        !DecodeSize::covers(kept->image.size(), DecodeSize::forBox(kept->originalSize, box, fills)))
        return std::nullopt;
    return *kept;
}

std::shared_ptr<SharedWork<Picture>> RemoteImageRepository::decodingFor(const QUrl& url, QSize box,
                                                                        bool fills) const {
    for (const Decoding& decoding : m_decoding.value(url))
        if (!decoding.work->isStopped() && serves(decoding.box, decoding.fills, box, fills))
            return decoding.work;
    return nullptr;
}

void RemoteImageRepository::store(const QUrl& url, const Picture& picture) {
    // Only a larger decode replaces the one kept: it serves every smaller request too.
    if (const Picture* kept = m_cache.object(url);
        kept && DecodeSize::covers(kept->image.size(), picture.image.size()))
        return;
    m_cache.insert(url, new Picture(picture), std::max<qsizetype>(1, picture.image.sizeInBytes()));
}
