#pragma once

#include "cancellation.h"
#include "sharedwork.h"

#include <QByteArray>
#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

// A picture that could not be had as an image: the server did not answer 2xx over HTTP, the body
// was too large, or the bytes do not decode. Network failures are NetworkError instead.
class RemoteImageError : public std::exception {
public:
    enum class Kind { cannotDecodeContentData };

    static RemoteImageError cannotDecodeContentData() { return RemoteImageError(); }

    Kind kind() const { return Kind::cannotDecodeContentData; }
    const char* what() const noexcept override {
        return "The image could not be loaded: its data cannot be decoded.";
    }

private:
    RemoteImageError() = default;
};

// Post pictures by URL for the sidebar and the grid, downloaded once and decoded at the size
// they are drawn (DecodeSize). Per URL the largest decode so far is kept and serves every
// smaller request; a larger one decodes the file again, from the downloaded bytes while they are
// still kept. Work that no request waits for any more is stopped: scrolling past hundreds of
// cards leaves only the pictures still on screen downloading. Main thread only; the transfer is
// asynchronous and decoding runs on the thread pool.
class RemoteImageRepository : public QObject {
    Q_OBJECT

public:
    // Bodies beyond this are not read: no post picture is that large.
    static constexpr qint64 maximumBodySize = 40 * 1024 * 1024;
    static constexpr int transferTimeoutMs = 30'000;
    // Decoded pictures kept, counted in the bytes of their pixels.
    static constexpr qsizetype defaultCacheLimit = qsizetype(24) * 1024 * 1024;
    // Downloaded files kept, so that a card that grows soon after its picture arrived is
    // redrawn without fetching it again.
    static constexpr qsizetype downloadCacheLimit = qsizetype(4) * 1024 * 1024;

    // A decoded picture and the size of the picture it was decoded from.
    struct Picture {
        QImage image;
        QSize originalSize;
    };

    explicit RemoteImageRepository(QObject* parent = nullptr,
                                   qsizetype cacheLimit = defaultCacheLimit);

    static RemoteImageRepository& shared();

    // The picture at `url`, decoded to be drawn into `box` device pixels, filling its width or
    // fitted inside (DecodeSize); the whole picture for an empty box. Concurrent requests share
    // one download, and one decode where it is large enough for both; a failed download is
    // forgotten, so the next request tries again. Throws RemoteImageError or NetworkError.
    // Cancelling `waiting` ends the request at once with CancelledError; once no request waits
    // for a download it is aborted and not kept, and a decode nobody waits for is not begun.
    QCoro::Task<Picture> image(QUrl url, QSize box = {}, bool fills = false,
                               CancellationToken waiting = {});

    void clearCache();
    int cachedCount() const { return int(m_cache.count()); }
    qsizetype cacheCost() const { return m_cache.totalCost(); }
    qsizetype cacheLimit() const { return m_cache.maxCost(); }
    // Size of the decode kept for `url`, if any; does not count as a use.
    QSize cachedSize(const QUrl& url) const;
    // Downloads and decodes under way.
    int inFlightCount() const;
    // Downloads under way.
    int downloadCount() const { return int(m_inFlight.size()); }

private:
    using Download = SharedWork<QByteArray>;
    struct Decoding {
        quint64 id;
        QSize box;
        bool fills;
        std::shared_ptr<SharedWork<Picture>> work;
    };

    // `stop` aborts the transfer; it then throws CancelledError.
    static QCoro::Task<QByteArray> download(QUrl url, CancellationToken stop);
    QCoro::Task<> runDownload(QUrl url, std::shared_ptr<Download> transfer);
    QCoro::Task<> runDecoding(QUrl url, Decoding decoding, QByteArray bytes);
    QFuture<QByteArray> bytesOf(const QUrl& url, const CancellationToken& waiting);
    std::optional<Picture> cached(const QUrl& url, QSize box, bool fills);
    std::shared_ptr<SharedWork<Picture>> decodingFor(const QUrl& url, QSize box, bool fills) const;
    void store(const QUrl& url, const Picture& picture);

    QCache<QUrl, Picture> m_cache;
    QCache<QUrl, QByteArray> m_downloads;
    QHash<QUrl, std::shared_ptr<Download>> m_inFlight;
    QHash<QUrl, QList<Decoding>> m_decoding;
    quint64 m_nextDecoding = 0;
};
