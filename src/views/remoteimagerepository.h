#pragma once

#include <QByteArray>
#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <exception>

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

// Post pictures by URL, downloaded once and kept decoded in memory, for the sidebar and the grid.
// Main thread only; the transfer is asynchronous and decoding runs on the thread pool.
class RemoteImageRepository : public QObject {
    Q_OBJECT

public:
    // Bodies beyond this are not read: no post picture is that large.
    static constexpr qint64 maximumBodySize = 40 * 1024 * 1024;
    static constexpr int transferTimeoutMs = 30'000;

    explicit RemoteImageRepository(QObject* parent = nullptr);

    static RemoteImageRepository& shared();

    // The decoded picture at `url`. Concurrent requests for one URL share one download; a failed
    // download is forgotten, so the next request tries again. Throws RemoteImageError or
    // NetworkError.
    QCoro::Task<QImage> image(QUrl url);

    void clearCache() { m_cache.clear(); }
    int cachedCount() const { return int(m_cache.count()); }
    int inFlightCount() const { return int(m_inFlight.size()); }

private:
    static QCoro::Task<QByteArray> download(QUrl url);
    static QCoro::Task<QImage> decoded(QByteArray bytes);
    void store(const QUrl& url, const QImage& image);

    QCache<QUrl, QImage> m_cache;
    QHash<QUrl, QFuture<QByteArray>> m_inFlight;
};
