#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// Fetches a web page for the ingestion endpoint, defensively: http and https only, a bounded
// number of redirects (each checked like the first address), a time limit for the whole fetch and
// a size cap. Unless
// private addresses are allowed, a host that resolves to loopback, private, link-local or other
// non-public addresses is refused, so a link cannot make the server read its own network.
class PageFetcher : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qint64 maxBytes = 5 * 1024 * 1024;
        int timeoutMs = 15000;
        int maxRedirects = 5;
    };

    struct Page {
        QUrl url; // after redirects
        QByteArray contentType;
        QByteArray body;
    };

    PageFetcher(bool allowPrivateAddresses, Limits limits, QObject* parent = nullptr);
    explicit PageFetcher(bool allowPrivateAddresses, QObject* parent = nullptr)
        : PageFetcher(allowPrivateAddresses, Limits{}, parent) {}

    // Throws std::runtime_error with a short reason when the page cannot be had.
    QCoro::Task<Page> fetch(QUrl url);

    static bool isPublicAddress(const QHostAddress& address);

private:
    QCoro::Task<void> checkHost(const QUrl& url, QDeadlineTimer deadline);

    bool m_allowPrivateAddresses;
    Limits m_limits;
    QNetworkAccessManager* m_network;
};
