/*
 * Looks for a newer release in an RSS feed and keeps the outcome as a state, a message and an
 * optional release. checkForUpdates() starts the coroutine check(), which reads the feed address
 * from the configuration, downloads the feed within limits of time and size, and hands the body to
 * newestRelease(). The newest release is compared with the running version, and the outcome goes
 * through setResult(), which emits changed(). openDownload() acts only on an Available result, and
 * dismiss() returns to Idle.
 */
#include "updatechecker.h"

#include "decodingerror.h"
#include "httpclient.h"
#include "plotboarderror.h"
#include "supabaseconfiguration.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QXmlStreamReader>
#include <qcoro/qcoronetworkreply.h>

namespace {

// Applied to the feed's address and to the download links read from the feed, so a file: link or
// one without a host is neither fetched nor opened.
bool isWebLink(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"http" || url.scheme() == u"https");
}

// The numbers of a version text: "2.10.1" → 2, 10, 1; a component's leading digits count, so
// "3b2" is 3. Components without digits count as 0.
QList<qulonglong> components(const QString& version) {
    QList<qulonglong> numbers;
    // An empty text still gives one empty piece, so it counts as the single number 0.
    for (const QString& piece : version.trimmed().split(u'.')) {
        // Once saturated the value stays so, because the largest number is itself above the limit
        // tested below.
        qulonglong value = 0;
        for (const QChar c : piece) {
            if (c < u'0' || c > u'9')
                break;
            // Saturates: a component too long to hold compares as the largest.
            value = value > (~0ULL - 9) / 10 ? ~0ULL : value * 10 + (c.unicode() - u'0');
        }
        numbers << value;
    }
    return numbers;
}

// The raw texts of one feed item; an empty one means the item did not have it. Version and address
// can each come from two places, and newestRelease() chooses between them.
struct FeedItem {
    QString version;
    QString shortVersion;
    QString enclosureVersion;
    QString enclosureShortVersion;
    QString enclosureURL;
    QString link;
};

// Reads the item's children, by local name whatever their namespace prefix.
FeedItem readItem(QXmlStreamReader& xml) {
    FeedItem item;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"enclosure") {
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const QXmlStreamAttribute& attribute : attributes) {
                if (attribute.name() == u"url")
                    item.enclosureURL = attribute.value().toString().trimmed();
                else if (attribute.name() == u"version")
                    item.enclosureVersion = attribute.value().toString().trimmed();
                else if (attribute.name() == u"shortVersionString")
                    item.enclosureShortVersion = attribute.value().toString().trimmed();
            }
            // Moves past the enclosure's end tag, so that the loop goes on with the next sibling.
            xml.skipCurrentElement();
        } else if (name == u"version" && !xml.namespaceUri().isEmpty()) {
            // Only a version element in a namespace counts. Child markup inside it is an XML
            // error, which makes newestRelease() reject the whole feed.
            item.version = xml.readElementText().trimmed();
        } else if (name == u"shortVersionString") {
            item.shortVersion = xml.readElementText().trimmed();
        } else if (name == u"link" && xml.namespaceUri().isEmpty()) {
            // A link element from another vocabulary, such as atom:link, has a namespace and so
            // cannot replace the item's own link.
            item.link = xml.readElementText().trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
    return item;
}

} // namespace

UpdateChecker::UpdateChecker(QObject* parent)
    : QObject(parent) {}

QString UpdateChecker::currentVersion() {
    // QStringLiteral needs PLOTBOARD_VERSION to be a string literal.
    return QStringLiteral(PLOTBOARD_VERSION);
}

// Compares number by number, the shorter version filled up with zeros: "1.10" is above "1.9"
// because 10 > 9, and "1.2" equals "1.2.0".
int UpdateChecker::compareVersions(const QString& a, const QString& b) {
    const QList<qulonglong> left = components(a);
    const QList<qulonglong> right = components(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qulonglong x = i < left.size() ? left[i] : 0;
        const qulonglong y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Gives the release with the highest version, wherever it stands in the feed, or none when no item
// can be offered. Throws DecodingError when the feed is not RSS or not well-formed.
std::optional<UpdateChecker::Release> UpdateChecker::newestRelease(const QByteArray& feed) {
    QXmlStreamReader xml(feed);
    if (!xml.readNextStartElement() || xml.name() != u"rss")
        throw DecodingError(QStringLiteral("the update feed is not an RSS feed."));
    std::optional<Release> newest;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() != u"item") {
                xml.skipCurrentElement();
                continue;
            }
            // Reads up to the item's end tag, so skipping a release below leaves the reader at the
            // right place for the next item.
            const FeedItem item = readItem(xml);
            Release release;
            // The item's own elements win over the enclosure's attributes. This version is the one
            // compared; displayVersion is only for showing.
            release.version = !item.version.isEmpty() ? item.version : item.enclosureVersion;
            release.displayVersion = !item.shortVersion.isEmpty() ? item.shortVersion
                                     : !item.enclosureShortVersion.isEmpty()
                                         ? item.enclosureShortVersion
                                         : release.version;
            // Strict parsing makes a malformed address invalid, and the check below then drops the
            // release.
            release.downloadURL = QUrl(!item.enclosureURL.isEmpty() ? item.enclosureURL : item.link,
                                       QUrl::StrictMode);
            // A release without a version or a web link cannot be offered.
            if (release.version.isEmpty() || !isWebLink(release.downloadURL))
                continue;
            // Of two releases with equal versions the first in the feed stays.
            if (!newest || compareVersions(release.version, newest->version) > 0)
                newest = release;
        }
    }
    // The loops end in the same way at the end of the feed and at an error, so only this check
    // tells them apart. A feed cut off halfway is rejected even if releases were already found.
    if (xml.hasError())
        throw DecodingError(
            QStringLiteral("the update feed is not readable XML (%1).").arg(xml.errorString()));
    return newest;
}

void UpdateChecker::setResult(State state, const QString& message, std::optional<Release> release) {
    // All three fields are set before the one signal, so listeners see a matching set.
    m_state = state;
    m_message = message;
    m_release = std::move(release);
    emit changed();
}

void UpdateChecker::checkForUpdates() {
    // One check at a time. check() sets Checking before it first suspends, so a second call
    // already finds it.
    if (m_state == State::Checking)
        return;
    check();
}

QCoro::Task<> UpdateChecker::check() {
    // The checker may be destroyed during the download; this tells after the wait.
    const QPointer<UpdateChecker> self(this);
    std::optional<QString> feedAddress;
    try {
        feedAddress = SupabaseConfiguration::load().updateFeedURL;
    } catch (const PlotboardError& error) {
        // A missing configuration is no failure: feedAddress stays empty and the check ends as
        // NotConfigured below. Other kinds of error are reported.
        if (error.kind() != PlotboardError::Kind::configurationMissing) {
            setResult(
                State::Failed,
                QStringLiteral("Couldn’t check for updates: %1").arg(localizedDescription(error)));
            co_return;
        }
    } catch (const std::exception& error) {
        setResult(
            State::Failed,
            QStringLiteral("Couldn’t check for updates: %1").arg(localizedDescription(error)));
        co_return;
    }
    // An address of nothing but spaces counts as not configured.
    if (!feedAddress || feedAddress->trimmed().isEmpty()) {
        setResult(State::NotConfigured, notConfiguredMessage);
        co_return;
    }
    const QUrl feedURL(feedAddress->trimmed(), QUrl::StrictMode);
    if (!isWebLink(feedURL)) {
        setResult(State::Failed, QStringLiteral("Couldn’t check for updates: the update feed "
                                                "address is not an http or https address."));
        co_return;
    }
    setResult(State::Checking, checkingMessage);

    QNetworkRequest request(feedURL);
    // In milliseconds. A timeout aborts the reply with OperationCanceledError, which becomes the
    // "did not answer in time" message below.
    request.setTransferTimeout(15000);
    // Follows redirects, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = HttpClient::manager()->get(request);
    const QPointer<QNetworkReply> guard(reply);
    // Runs at each way out of the coroutine from here on. The QPointer covers a reply that was
    // already destroyed.
    const auto cleanup = qScopeGuard([guard] {
        if (guard)
            guard->deleteLater();
    });
    // Tells the abort for size from a timeout, since both end in OperationCanceledError.
    bool tooLarge = false;
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, &tooLarge](qint64 received, qint64 total) {
                // The announced total stops a large feed early; it is -1 when unknown, so the
                // bytes received are checked as well.
                if (received > maximumFeedBytes || total > maximumFeedBytes) {
                    tooLarge = true;
                    reply->abort();
                }
            });
    co_await qCoro(reply).waitForFinished();
    // Comes before everything else after the wait, because setResult() needs a living checker.
    if (!self)
        co_return;
    // The reply can be gone too, and it is read below.
    if (!guard) {
        setResult(State::Failed,
                  QStringLiteral("Couldn’t check for updates: the request was abandoned."));
        co_return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString failure;
    // The order matters: the size abort must come before the general cancel, and the HTTP status
    // before the general error, as a 404 also sets an error on the reply but the status says more.
    if (tooLarge)
        failure = QStringLiteral("the update feed is larger than 1 MB.");
    else if (reply->error() == QNetworkReply::OperationCanceledError)
        failure = QStringLiteral("the update feed did not answer in time.");
    else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        failure =
            QStringLiteral("the update feed answered with HTTP status %1.").arg(status.toInt());
    else if (reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    if (!failure.isEmpty()) {
        setResult(State::Failed, QStringLiteral("Couldn’t check for updates: %1").arg(failure));
        co_return;
    }
    const QByteArray body = reply->readAll();
    try {
        const std::optional<Release> newest = newestRelease(body);
        // Thrown so that an empty feed is reported by the same handler as an unreadable one.
        if (!newest)
            throw DecodingError(QStringLiteral("the update feed lists no release."));
        // Only a strictly newer version is offered: 1.10.0 against a running 1.9.2 is, while an
        // equal or older one gives UpToDate.
        if (compareVersions(newest->version, currentVersion()) > 0)
            setResult(State::Available,
                      QStringLiteral("Plotboard %1 is available.").arg(newest->displayVersion),
                      newest);
        else
            setResult(State::UpToDate, upToDateMessage);
    } catch (const DecodingError& error) {
        setResult(State::Failed,
                  QStringLiteral("Couldn’t check for updates: %1").arg(error.detail()));
    }
}

// False when there is no release to open or the system could not open the link.
bool UpdateChecker::openDownload() {
    if (m_state != State::Available || !m_release || !isWebLink(m_release->downloadURL))
        return false;
    return QDesktopServices::openUrl(m_release->downloadURL);
}

void UpdateChecker::dismiss() {
    // Going to Idle during a download would let checkForUpdates() start a second one beside it.
    if (m_state == State::Checking)
        return;
    setResult(State::Idle, QString());
}
