/*
 * Downloads one page as a coroutine, following redirects by hand so that each new address goes
 * through the same scheme and host checks before it is requested. A single deadline is shared by
 * the name lookups and the requests of all hops. Timers and progress signals abort a running reply
 * and leave a flag behind, which the coroutine reads once it resumes to choose the error. Every
 * failure leaves as a std::runtime_error.
 */
#include "pagefetcher.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <memory>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const QString& reason) {
    throw std::runtime_error(reason.toStdString());
}

// A host's addresses, or a failed lookup once the deadline has passed.
QFuture<QHostInfo> lookUp(const QString& host, QObject* context, const QDeadlineTimer& deadline) {
    // Shared by the lookup callback and the timer, since either may run last.
    auto promise = std::make_shared<QPromise<QHostInfo>>();
    promise->start();
    const auto settle = [promise](const QHostInfo& info) {
        // Whichever callback comes second finds the future finished and does nothing; a second
        // result must not be added.
        if (promise->future().isFinished())
            return;
        promise->addResult(info);
        promise->finish();
    };
    QHostInfo::lookupHost(host, context, settle);
    // The lookup itself takes no time limit, so this timer settles the future with an error.
    // checkHost() then reports the host as not found.
    QTimer::singleShot(int(deadline.remainingTime()), context, [settle] {
        QHostInfo late;
        late.setError(QHostInfo::UnknownError);
        settle(late);
    });
    return promise->future();
}

} // namespace

PageFetcher::PageFetcher(bool allowPrivateAddresses, Limits limits, QObject* parent)
    : QObject(parent)
    , m_allowPrivateAddresses(allowPrivateAddresses)
    , m_limits(limits)
    , m_network(new QNetworkAccessManager(this)) {
    // Automatic redirects would be followed inside Qt, past the host check in fetch().
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

bool PageFetcher::isPublicAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // also unwraps ::ffff:a.b.c.d
    if (isV4) {
        const QHostAddress plain(v4);
        static const QList<QPair<QHostAddress, int>> blocked = {
            QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
            QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
            QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
            QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
            QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
            QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
            QHostAddress::parseSubnet(QStringLiteral("192.0.0.0/24")),
            QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
            QHostAddress::parseSubnet(QStringLiteral("198.18.0.0/15")),
            QHostAddress::parseSubnet(QStringLiteral("224.0.0.0/3")),
        };
        for (const auto& subnet : blocked) {
            if (plain.isInSubnet(subnet))
                return false;
        }
        return true;
    }
    // A null address has no IPv6 protocol either and counts as not public.
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    // 64:ff9b::/96 is listed because NAT64 carries an IPv4 address in its last 32 bits:
    // 64:ff9b::a00:1 stands for 10.0.0.1.
    static const QList<QPair<QHostAddress, int>> blocked6 = {
        QHostAddress::parseSubnet(QStringLiteral("::/128")),
        QHostAddress::parseSubnet(QStringLiteral("::1/128")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
        QHostAddress::parseSubnet(QStringLiteral("fec0::/10")),
        QHostAddress::parseSubnet(QStringLiteral("ff00::/8")),
        QHostAddress::parseSubnet(QStringLiteral("64:ff9b::/96")),
        QHostAddress::parseSubnet(QStringLiteral("2001:db8::/32")),
    };
    for (const auto& subnet : blocked6) {
        if (address.isInSubnet(subnet))
            return false;
    }
    return true;
}

// The url is a reference held across a suspension, so the caller must keep it alive until the task
// ends; fetch() does so by awaiting at once.
QCoro::Task<void> PageFetcher::checkHost(const QUrl& url, QDeadlineTimer deadline) {
    if (m_allowPrivateAddresses)
        co_return;
    const QString host = url.host();
    QHostAddress literal;
    // A host written as an address is judged directly, without a lookup.
    if (literal.setAddress(host)) {
        if (!isPublicAddress(literal))
            fail(QStringLiteral("%1 is not a public address").arg(host));
        co_return;
    }
    const QHostInfo info = co_await lookUp(host, this, deadline);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        fail(QStringLiteral("%1 could not be found").arg(host));
    // One non-public address is enough to refuse the host, even beside public ones, as the
    // connection might use any of them.
    for (const QHostAddress& address : info.addresses()) {
        if (!isPublicAddress(address))
            fail(QStringLiteral("%1 resolves to a non-public address").arg(host));
    }
}

QCoro::Task<PageFetcher::Page> PageFetcher::fetch(QUrl url) {
    // The fetcher may be destroyed while this coroutine is suspended, so self is tested after each
    // co_await before members are touched.
    QPointer<PageFetcher> self(this);
    // The limit is for the whole fetch, redirects included: a page that trickles in a byte at a
    // time must not hold the ingestion longer.
    const QDeadlineTimer deadline(m_limits.timeoutMs);
    const QString late = QStringLiteral("the page took longer than %1 ms").arg(m_limits.timeoutMs);
    // The first request is hop 0: with maxRedirects at 5, up to six requests are made, and a sixth
    // redirect ends the loop.
    for (int hop = 0; hop <= m_limits.maxRedirects; ++hop) {
        const QString scheme = url.scheme().toLower();
        if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty())
            fail(QStringLiteral("only http and https links can be fetched"));
        co_await checkHost(url, deadline);
        if (!self)
            fail(QStringLiteral("the server is shutting down"));
        if (deadline.hasExpired())
            fail(late);

        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QByteArrayLiteral("Mozilla/5.0 (compatible; PlotboardServer/1.0)"));
        request.setRawHeader("Accept", "text/html,application/xhtml+xml,image/*;q=0.8,*/*;q=0.5");
        QNetworkReply* raw = m_network->get(request);
        const QPointer<QNetworkReply> guard(raw);
        // Runs on every way out of this pass: continue, co_return or a throw. The guard is null if
        // the reply was already destroyed along with its manager.
        const auto cleanup = qScopeGuard([guard] {
            if (guard)
                guard->deleteLater();
        });
        const qint64 maxBytes = m_limits.maxBytes;
        // The flags are shared because the callbacks can outlive this pass: the reply is only
        // deleted later.
        auto tooLarge = std::make_shared<bool>(false);
        connect(raw, &QNetworkReply::downloadProgress, raw,
                [raw, maxBytes, tooLarge](qint64 received, qint64) {
                    if (received > maxBytes) {
                        *tooLarge = true;
                        raw->abort();
                    }
                });
        auto timedOut = std::make_shared<bool>(false);
        // Only what is left of the deadline: if earlier hops used 4000 of 15000 ms, this one gets
        // 11000.
        QTimer::singleShot(int(deadline.remainingTime()), raw, [raw, timedOut] {
            *timedOut = true;
            raw->abort();
        });
        // An aborted reply finishes too, so the flags tell why it ended.
        co_await qCoro(raw).waitForFinished();
        if (!self || !guard)
            fail(QStringLiteral("the server is shutting down"));
        if (*timedOut)
            fail(late);

        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400 && raw->hasRawHeader("Location")) {
            url = url.resolved(QUrl::fromEncoded(raw->rawHeader("Location")));
            continue;
        }
        if (*tooLarge)
            fail(QStringLiteral("the page is larger than %1 bytes").arg(maxBytes));
        // Qt also reports an error for answers such as 404; status 0 means no HTTP answer came, so
        // only then is the network error the useful reason.
        if (raw->error() != QNetworkReply::NoError && status == 0)
            fail(raw->errorString());
        if (status < 200 || status >= 300)
            fail(QStringLiteral("the page answered HTTP %1").arg(status));
        // Reading one byte past the limit lets the next check tell a body of exactly maxBytes,
        // which is accepted, from a longer one.
        Page page{url, raw->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                  raw->read(maxBytes + 1)};
        if (page.body.size() > maxBytes)
            fail(QStringLiteral("the page is larger than %1 bytes").arg(maxBytes));
        co_return page;
    }
    fail(QStringLiteral("too many redirects"));
}
