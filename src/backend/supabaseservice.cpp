/*
 * Reads the board from the Supabase REST interface and changes its posts, settings and host
 * assignments. Small helpers build URLs and requests from the configuration; HttpClient sends
 * them, and failed answers become a PlotboardError. Placement changes read the current rows, work
 * out the new order locally and then write the rows of the target group one by one. A new link or
 * image first goes through the ingestion endpoint, after which its row is looked up and placed.
 * Board reads keep their last answers in a shared cache, replaced only after a complete read that
 * was not cancelled.
 */
#include "supabaseservice.h"

#include "adreadrow.h"
#include "archiverowmetadatarecord.h"
#include "boardanswers.h"
#include "boardassembly.h"
#include "imagepayload.h"
#include "plotboardarticlerow.h"
#include "postcontent.h"
#include "smsplacementrow.h"
#include "smsrow.h"
#include "smsusersrow.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {

// Keep in step with SMSPlacementRow::fromJson(), which reads exactly these columns.
const QString placementColumns =
    QStringLiteral("id,content,location,row_label,row_position,grid_section");

// A base URL the requests can be built on: absolute http(s) with a host.
QUrl baseURL(const QString& text) {
    // A text such as "example.com/x" parses as a relative URL without a scheme, so it is refused
    // here and not only when a request is sent.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (text.isEmpty() || !url.isValid() || (scheme != u"http" && scheme != u"https") ||
        url.host().isEmpty())
        throw PlotboardError::configurationInvalid();
    return url;
}

// Drops trailing slashes because the tail starts with one: "/base/" and "/rest/v1/sms" give
// "/base/rest/v1/sms". The result stays percent-encoded, so callers must not set it as decoded
// text.
QString joinedPath(const QUrl& base, const QString& tail) {
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    return path + tail;
}

QJsonValue orNull(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The placement order: row position, then location (absent counts as 0), then id.
bool placementLess(const SMSPlacementRow& a, const SMSPlacementRow& b) {
    // An absent position counts as 0. Unsorted posts are written without a position, so they tie
    // here and are ordered by location.
    const qint64 positionA = a.rowPosition.value_or(0);
    const qint64 positionB = b.rowPosition.value_or(0);
    if (positionA != positionB)
        return positionA < positionB;
    const double locationA = a.location.value_or(0);
    const double locationB = b.location.value_or(0);
    if (locationA != locationB)
        return locationA < locationB;
    // The id settles the last tie, so equal placements come out in the same order whatever order
    // the server sent them in.
    return a.id < b.id;
}

using QueryItems = SupabaseService::QueryItems;

// The fixed queries and forms. Built outside the coroutines: GCC 12 cannot keep an
// initializer list alive across a suspension.
QueryItems item(const char* name, const QString& value) {
    // A list of one pair, so that queries are joined with + and keep their written order.
    return {{QString::fromLatin1(name), value}};
}

// Posts that are not archived, with no order asked for; callers add one or sort with
// placementLess().
QueryItems placementQuery() {
    return item("select", placementColumns) + item("archived_at", QStringLiteral("is.null"));
}

QueryItems postsQuery() {
    return item("select",
                QStringLiteral(
                    "id,content,location,row_label,row_position,users,grid_section,type")) +
           item("archived_at", QStringLiteral("is.null")) +
           item("order", QStringLiteral("location.asc"));
}

QueryItems metadataQuery() {
    return item("select", QStringLiteral("row_label,metadata")) +
           item("archive_group", QStringLiteral("eq.__current__")) +
           item("order", QStringLiteral("row_label.asc"));
}

QueryItems articlesQuery() {
    return item("select",
                QStringLiteral("id,url,canonical_url,title,image_url,description,authors")) +
           item("order", QStringLiteral("scraped_at.desc"));
}

// The message numbers fall back to the fixed defaults when the configuration has none. A caller
// that must find the resulting row again keeps the messageSid it passed in.
QueryItems messageForm(const SupabaseConfiguration& config, const QString& body,
                       const QString& messageSid) {
    return item("Body", body) +
           item("From", config.fromNumber.value_or(SupabaseConfiguration::defaultFromNumber)) +
           item("To", config.toNumber.value_or(SupabaseConfiguration::defaultToNumber)) +
           item("MessageSid", messageSid);
}

} // namespace

QUrl SupabaseService::restURL(const QString& table, const QueryItems& queryItems) const {
    QUrl url = baseURL(m_configuration.url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    const QByteArray component = QUrl::toPercentEncoding(table);
    // The path is already encoded; strict mode keeps an escape such as %20 from becoming %2520.
    url.setPath(joinedPath(url, QStringLiteral("/rest/v1/") + QString::fromLatin1(component)),
                QUrl::StrictMode);
    if (!queryItems.isEmpty())
        url.setQuery(QString::fromLatin1(HttpClient::encodeQuery(queryItems)), QUrl::StrictMode);
    if (!url.isValid())
        throw PlotboardError::configurationInvalid();
    return url;
}

// The same construction for a database function, under rpc/ and without a query.
QUrl SupabaseService::functionURL(const QString& name) const {
    QUrl url = baseURL(m_configuration.url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    url.setPath(joinedPath(url, QStringLiteral("/rest/v1/rpc/") +
                                    QString::fromLatin1(QUrl::toPercentEncoding(name))),
                QUrl::StrictMode);
    if (!url.isValid())
        throw PlotboardError::configurationInvalid();
    return url;
}

QUrl SupabaseService::ingestionURL() const {
    // A configured address is used as given, including any query it has.
    if (m_configuration.ingestionURL)
        return baseURL(*m_configuration.ingestionURL);
    QUrl url = baseURL(m_configuration.url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    url.setPath(QStringLiteral("/api/sms"));
    return url;
}

QUrl SupabaseService::articleTextSite() const {
    return baseURL(m_configuration.articleTextURL.value_or(m_configuration.url));
}

QNetworkRequest SupabaseService::readRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeouts.readMs);
    // Bypasses Qt's network cache, so an answer comes from the server. Reuse of board data is
    // decided in readBoardAnswer() instead.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("apikey", m_configuration.anonKey.toUtf8());
    // The anonymous key serves both as API key and as bearer token; no user session is involved.
    request.setRawHeader("Authorization", "Bearer " + m_configuration.anonKey.toUtf8());
    request.setRawHeader("Accept", "application/json");
    return request;
}

// The prefer text tells the server whether to send the changed rows back; null leaves the header
// out.
QNetworkRequest SupabaseService::writeRequest(const QUrl& url, const char* prefer) const {
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeouts.writeMs);
    request.setRawHeader("apikey", m_configuration.anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + m_configuration.anonKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    if (prefer)
        request.setRawHeader("Prefer", prefer);
    return request;
}

// Sends a write and returns the answer only for a status from 200 to 299. No HTTP status at all,
// as when the connection fails, is reported as status 0.
QCoro::Task<HttpClient::Response>
SupabaseService::restWrite(QUrl url, QByteArray method, QByteArray body, const char* prefer) const {
    const QNetworkRequest request = writeRequest(url, prefer);
    const HttpClient::Response response = co_await HttpClient::send(request, method, body);
    if (!response.status)
        throw PlotboardError::requestFailed(0);
    if (*response.status < 200 || *response.status > 299)
        throw PlotboardError::requestFailed(*response.status);
    co_return response;
}

// Posts a form to the ingestion endpoint. The flag changes only which error a failure becomes, so
// that an image upload is reported as such. The answer's body is not used; callers look the new
// row up themselves.
QCoro::Task<> SupabaseService::ingest(QueryItems form, bool image) const {
    QNetworkRequest request(ingestionURL());
    request.setTransferTimeout(m_timeouts.ingestionMs);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // "+" is already sent as %2B by the encoding, so base64 survives form decoding.
    const QByteArray body = HttpClient::encodeQuery(form);
    const HttpClient::Response response = co_await HttpClient::send(request, "POST", body);
    // A missing status becomes 0, which fails the range check below like any other bad status.
    const int status = response.status.value_or(0);
    if (status < 200 || status > 299) {
        if (image)
            throw PlotboardError::imageUploadRequestFailed(status);
        throw PlotboardError::requestFailed(status);
    }
}

// The prefix followed by 32 uppercase hex digits. A fresh UUID per call lets uploadImage() find
// its own row by this value.
QString SupabaseService::makeMessageSid() {
    return QStringLiteral("SMplotboard") + QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

// Splits the comma-separated hosts, trims each name and drops empty pieces: "ann, ,bob" gives
// "ann" and "bob". An absent value gives an empty list.
QStringList SupabaseService::splitUsers(const std::optional<QString>& users) {
    QStringList names;
    if (!users)
        return names;
    for (const QString& piece : users->split(u',')) {
        const QString name = piece.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// Reads one of the board's three answers, asking the server to send the body only if it differs
// from the known one. The known answer is taken by value, so a cache replaced during the wait does
// not affect this read.
QCoro::Task<HttpClient::Response> SupabaseService::readBoardAnswer(QUrl url,
                                                                   BoardReadCache::Answer known,
                                                                   CancellationToken token) const {
    QNetworkRequest request = readRequest(url);
    // An ETag is only meaningful for the URL it came with, so a changed address or query leads to
    // a plain read.
    const bool asked = known.answers(url) && !known.etag.isEmpty();
    if (asked)
        request.setRawHeader("If-None-Match", known.etag);
    HttpClient::Response response = co_await HttpClient::send(request, "GET", {}, token);
    if (!response.status)
        throw PlotboardError::requestFailed(0);
    // A 304 carries no body, so the known one is filled in and the caller sees a complete answer
    // either way. A 304 that was not asked for falls through and is thrown as a failure.
    if (*response.status == 304 && asked) {
        response.body = known.body;
        response.etag = known.etag;
        co_return response;
    }
    if (*response.status < 200 || *response.status > 299)
        throw PlotboardError::requestFailed(*response.status);
    co_return response;
}

QCoro::Task<PlotboardSnapshot> SupabaseService::fetchPlotboard(CancellationToken token) const {
    // A copy in the coroutine's frame: the calls below then do not depend on the original object
    // surviving the waits.
    const SupabaseService service = *this;
    // The pointer is shared, so the cache stays alive during the read and the result stored at the
    // end is seen by later ones.
    const std::shared_ptr<BoardReadCache> cache = m_boardCache;
    // The reads share a token of their own: one failing cancels the others.
    CancellationToken reads;
    QObject watcher;
    // Cancellation passes from the caller's token to the reads but not back: a failed read leaves
    // the caller's token untouched.
    token.onCancel(&watcher, [reads] { reads.cancel(); });

    const QUrl postsURL = service.restURL(QStringLiteral("sms"), postsQuery());
    const QUrl metadataURL =
        service.restURL(QStringLiteral("archive_row_metadata"), metadataQuery());
    const QUrl articlesURL = service.restURL(QStringLiteral("plotboard-articles"), articlesQuery());
    // QCoro tasks start when they are called, so all three requests are under way before the first
    // is awaited.
    auto postsTask = service.readBoardAnswer(postsURL, cache->posts, reads);
    auto metadataTask = service.readBoardAnswer(metadataURL, cache->metadata, reads);
    auto articlesTask = service.readBoardAnswer(articlesURL, cache->articles, reads);

    // Awaited in this order; the first failure in this order is the one thrown, after the other
    // reads have been cancelled and have ended.
    std::exception_ptr failure;
    HttpClient::Response posts;
    HttpClient::Response metadata;
    HttpClient::Response articles;
    try {
        posts = co_await std::move(postsTask);
    } catch (...) {
        failure = std::current_exception();
        reads.cancel();
    }
    try {
        metadata = co_await std::move(metadataTask);
    } catch (...) {
        // Reads cancelled because of an earlier failure may fail in turn; keeping the first
        // exception reports the cause and not its consequence.
        if (!failure)
            failure = std::current_exception();
        reads.cancel();
    }
    try {
        articles = co_await std::move(articlesTask);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    // Covers a caller that cancelled although all three answers still arrived.
    token.throwIfCancelled();

    // An answer the same as last time's needs no decoding; three of them, no assembly either.
    const bool samePosts = cache->posts.answers(postsURL) && posts.body == cache->posts.body;
    // Bodies are compared byte for byte, so a full answer with unchanged content counts as the
    // same even when the server sent no 304. After a 304 the body is the known one and normally
    // matches as well.
    const bool sameMetadata =
        cache->metadata.answers(metadataURL) && metadata.body == cache->metadata.body;
    const bool sameArticles =
        cache->articles.answers(articlesURL) && articles.body == cache->articles.body;
    if (samePosts && sameMetadata && sameArticles) {
        // A copy (of shared rows): co_return moves from what it is given.
        PlotboardSnapshot kept = cache->snapshot;
        co_return kept;
    }

    // Decoding and assembly take a while on a large board: off the main thread, in one go.
    struct Made {
        BoardAnswers::Posts posts;
        QList<ArchiveRowMetadataRecord> metadata;
        BoardAssembly::ArticleIndex articles;
        PlotboardSnapshot snapshot;
        std::exception_ptr failure;
    };
    // Starts from the cached rows, and the job replaces only the parts whose answer changed.
    // Nothing is awaited between the comparisons and this copy, so the flags and the rows describe
    // the same cache state.
    Made known{cache->postRows, cache->metadataRows, cache->articleIndex, {}, nullptr};
    // The captures are evaluated here, before the job starts: the worker owns its copies, and an
    // unusable article-text address throws on this side.
    QFuture<Made> making = QtConcurrent::run(
        [known = std::move(known), samePosts, sameMetadata, sameArticles, postsBody = posts.body,
         metadataBody = metadata.body, articlesBody = articles.body,
         textSite = service.articleTextSite()]() mutable -> Made {
            try {
                // The articles and their index are made beside the posts' decoding, on another
                // worker; waiting for them runs them here if no worker has taken them yet.
                QFuture<std::pair<BoardAssembly::ArticleIndex, std::exception_ptr>> indexing;
                if (!sameArticles) {
                    // The body is captured by reference, which holds only because this job takes
                    // the result before it returns, on the failure path too.
                    indexing = QtConcurrent::run([&articlesBody] {
                        try {
                            return std::make_pair(BoardAssembly::makeArticleIndex(
                                                      BoardAnswers::decodeArticles(articlesBody)),
                                                  std::exception_ptr());
                        } catch (...) {
                            return std::make_pair(BoardAssembly::ArticleIndex(),
                                                  std::current_exception());
                        }
                    });
                }
                std::exception_ptr failure;
                try {
                    // If only the articles changed, posts and metadata keep their cached rows and
                    // just the index is rebuilt; the assembly below then runs over all three.
                    if (!samePosts)
                        known.posts = BoardAnswers::decodePosts(postsBody);
                    if (!sameMetadata)
                        known.metadata = BoardAnswers::decodeMetadata(metadataBody);
                } catch (...) {
                    failure = std::current_exception();
                }
                // Taken even after a failure: the other worker reads this job's answer.
                if (!sameArticles) {
                    auto [index, indexFailure] = indexing.takeResult();
                    known.articles = std::move(index);
                    // A failure of the posts or metadata takes precedence over one of the
                    // articles, in line with the order of the reads.
                    if (!failure)
                        failure = indexFailure;
                }
                if (failure)
                    std::rethrow_exception(failure);
                known.snapshot =
                    BoardAssembly::assemble(known.posts, known.articles, known.metadata, textSite);
            } catch (...) {
                // Handed back as a value, so the awaiting side can rethrow the original exception
                // with its own type.
                known.failure = std::current_exception();
            }
            // A capture is not moved implicitly on return; without std::move the rows would be
            // copied. This is also why the lambda is mutable.
            return std::move(known);
        });
    Made made = co_await making;
    if (made.failure)
        std::rethrow_exception(made.failure);
    // A read cancelled during assembly ends here and leaves the cache as it was. Below, addresses,
    // bodies, ETags, rows and snapshot are replaced together, since the next read relies on them
    // belonging to each other.
    token.throwIfCancelled();

    *cache = BoardReadCache{{postsURL, posts.body, posts.etag},
                            {metadataURL, metadata.body, metadata.etag},
                            {articlesURL, articles.body, articles.etag},
                            std::move(made.posts),
                            std::move(made.metadata),
                            std::move(made.articles),
                            made.snapshot};
    // The cache already has its own copy of the snapshot, so this one can be moved out.
    co_return std::move(made.snapshot);
}

// Sends the link through ingestion and, when a target row is given, places the new post there at
// the index `at`. Without a target it ends after ingestion. Ingestion does not return the row, so
// it is found by its link, which must equal the encoded text that was sent.
QCoro::Task<> SupabaseService::addPost(QUrl from, std::optional<QString> to, qint64 at) const {
    const SupabaseService service = *this;
    const QString link = from.toString(QUrl::FullyEncoded);
    const SupabaseConfiguration& config = service.configuration();
    const QueryItems form = messageForm(config, link, makeMessageSid());
    co_await service.ingest(form, false);
    if (!to)
        co_return;

    // Highest id first, so if the same link was posted before, the search below stops at the
    // newest post.
    const QueryItems query2 = placementQuery() + item("order", QStringLiteral("id.desc"));
    const QList<SMSPlacementRow> rows =
        co_await service.fetch<SMSPlacementRow>(QStringLiteral("sms"), query2);
    const auto found = std::find_if(rows.cbegin(), rows.cend(), [&](const SMSPlacementRow& row) {
        if (!row.content)
            return false;
        const auto content = PostContent::decode(*row.content);
        return content && content->link() == link;
    });
    // Thrown after ingestion has succeeded: the post may exist even though it was not placed.
    if (found == rows.cend())
        throw PlotboardError::hydratedPostNotFound();

    const bool unsorted = *to == PlotboardRow::unsortedID;
    QList<SMSPlacementRow> target;
    for (const SMSPlacementRow& row : rows) {
        // The new post may already be in the target group; skipping it here keeps it from
        // appearing twice after the insertion.
        if (row.id == found->id)
            continue;
        if (unsorted ? !row.rowLabel.has_value() : row.rowLabel == *to)
            target << row;
    }
    std::stable_sort(target.begin(), target.end(), placementLess);
    // Out-of-range positions go to the nearest end: with four posts in the row, -3 becomes 0 and 9
    // becomes 4.
    const qsizetype index = std::clamp<qint64>(at, 0, target.size());
    target.insert(index, *found);

    // The whole group is renumbered from 0, which closes gaps and removes duplicate positions.
    // With posts A and B and the new one at 1, A gets 0, the new one 1 and B 2. Each write is
    // awaited before the next; a failure stops the loop and keeps the writes already made.
    for (qsizetype i = 0; i < target.size(); ++i) {
        // Unsorted posts carry their index in location, with label and position null; posts in a
        // named row carry it in the position, with location null. placementLess() reads both
        // forms.
        if (unsorted)
            co_await service.updatePlacement(target[i].id, std::nullopt, std::nullopt, double(i),
                                             std::nullopt);
        else
            co_await service.updatePlacement(target[i].id, *to, i, std::nullopt, std::nullopt);
    }
}

// Not a coroutine: the body is built at once and patchPost()'s task is handed back. A caller
// cannot leave a column unchanged by passing nothing, since that clears it.
QCoro::Task<> SupabaseService::updatePlacement(qint64 id, std::optional<QString> rowLabel,
                                               std::optional<qint64> rowPosition,
                                               std::optional<double> location,
                                               std::optional<QString> gridSection) const {
    // Every member is sent; an absent value is written as null.
    QJsonObject body;
    body.insert(QStringLiteral("row_label"), orNull(rowLabel));
    body.insert(QStringLiteral("row_position"),
                rowPosition ? QJsonValue(*rowPosition) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("location"),
                location ? QJsonValue(*location) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("grid_section"), orNull(gridSection));
    return patchPost(id, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The id filter limits the PATCH to one post. The changed row is not wanted back, hence the
// minimal answer.
QCoro::Task<> SupabaseService::patchPost(qint64 id, QByteArray body) const {
    const QUrl url = restURL(QStringLiteral("sms"), item("id", QStringLiteral("eq.%1").arg(id)));
    co_await restWrite(url, "PATCH", body, "return=minimal");
}

// Moves a post in front of the post `before`, or to the end of the target row when that is absent.
// The order is worked out from a fresh read of all posts that are not archived, not from what the
// caller last saw.
QCoro::Task<> SupabaseService::movePost(qint64 postID, QString to,
                                        std::optional<qint64> before) const {
    // A post put in front of itself stays where it is, and no request is made.
    if (before == postID)
        co_return;
    const SupabaseService service = *this;
    const QueryItems query3 = placementQuery();
    const QList<SMSPlacementRow> rows =
        co_await service.fetch<SMSPlacementRow>(QStringLiteral("sms"), query3);
    const auto moving = std::find_if(rows.cbegin(), rows.cend(),
                                     [&](const SMSPlacementRow& row) { return row.id == postID; });
    if (moving == rows.cend())
        throw PlotboardError::hydratedPostNotFound();

    const bool unsorted = to == PlotboardRow::unsortedID;
    QList<SMSPlacementRow> target;
    for (const SMSPlacementRow& row : rows) {
        // Left out before the index is determined, so a move within one row counts positions
        // without the moving post. In A, B, C, moving A before C gives index 1 in B, C and the
        // result B, A, C.
        if (row.id == postID)
            continue;
        // A label that is absent or blank counts as unsorted; otherwise surrounding spaces are
        // ignored in the comparison.
        const QString label = row.rowLabel.value_or(QString()).trimmed();
        if (unsorted ? label.isEmpty() : label == to)
            target << row;
    }
    std::stable_sort(target.begin(), target.end(), placementLess);
    qsizetype index = target.size();
    if (before) {
        const auto it = std::find_if(target.cbegin(), target.cend(),
                                     [&](const SMSPlacementRow& row) { return row.id == *before; });
        // The reference post must be in the target row; if it has left it or was archived, nothing
        // has been written yet and the move fails as a whole.
        if (it == target.cend())
            throw PlotboardError::hydratedPostNotFound();
        index = it - target.cbegin();
    }
    target.insert(index, *moving);

    // Every post of the target row gets its new index. The row the post came from is not
    // renumbered; a gap there does not disturb its order.
    for (qsizetype i = 0; i < target.size(); ++i) {
        if (unsorted)
            co_await service.updatePlacement(target[i].id, std::nullopt, std::nullopt, double(i),
                                             std::nullopt);
        else
            co_await service.updatePlacement(target[i].id, to, i, std::nullopt, std::nullopt);
    }
}

// Prepares the image, sends it through ingestion as a data URL, finds the resulting post by its
// message id and moves it into place. A failure after ingestion can leave the post where ingestion
// put it.
QCoro::Task<> SupabaseService::uploadImage(DroppedPlotboardImage image, QString to,
                                           std::optional<qint64> before) const {
    const SupabaseService service = *this;
    // Re-encoding can take a while: off the main thread.
    // GCC 12 destroys some temporaries of a co_await expression twice (a lambda, a conditional's
    // result), so such values are named locals before they are awaited.
    QFuture<std::optional<ImagePayload::Payload>> preparing =
        QtConcurrent::run([image] { return ImagePayload::prepare(image); });
    const std::optional<ImagePayload::Payload> payload = co_await preparing;
    if (!payload)
        throw PlotboardError::imageUploadFailed();

    // Kept in a local because the same value goes into the form and into the lookup after it.
    const QString messageSid = makeMessageSid();
    const SupabaseConfiguration& config = service.configuration();
    const QueryItems form =
        messageForm(config, QString(), messageSid) + item("NumMedia", QStringLiteral("1")) +
        item("MediaContentType0", payload->mimeType) +
        item("MediaUrl0",
             QStringLiteral("data:%1;base64,%2")
                 .arg(payload->mimeType, QString::fromLatin1(payload->data.toBase64())));
    co_await service.ingest(form, true);

    // The message id alone ties the row to this upload, and the type filter limits the match to
    // the media post.
    const QueryItems query5 = item("select", placementColumns) +
                              item("twilio_sid", QStringLiteral("eq.") + messageSid) +
                              item("type", QStringLiteral("eq.user-media"));
    const QList<SMSPlacementRow> rows =
        co_await service.fetch<SMSPlacementRow>(QStringLiteral("sms"), query5);
    if (rows.isEmpty() || !rows.first().content)
        throw PlotboardError::imageUploadFailed();
    const auto content = PostContent::decode(*rows.first().content);
    // The post counts as uploaded only when its content names an image source; a row without one
    // is a failure even though the ingestion request succeeded.
    if (!content || !content->imageSource)
        throw PlotboardError::imageUploadFailed();
    // movePost() reads the rows again, so the new post is among them and its order is worked out
    // with the others.
    co_await service.movePost(rows.first().id, to, before);
}

QCoro::Task<QList<PlotboardSetting>> SupabaseService::fetchStreamSettings() const {
    return fetch<PlotboardSetting>(
        QStringLiteral("plotboard-settings"),
        {{QStringLiteral("select"), QStringLiteral("key,value")},
         {QStringLiteral("key"), QStringLiteral("in.(stream_title,stream_title_ready)")}});
}

QCoro::Task<QList<PlotboardSetting>> SupabaseService::fetchBrowserLocations() const {
    return fetch<PlotboardSetting>(
        QStringLiteral("plotboard-settings"),
        {{QStringLiteral("select"), QStringLiteral("key,value")},
         {QStringLiteral("key"), QStringLiteral("in.(browser_post_brix,browser_post_calum)")}});
}

// Updates an existing setting or inserts a new one, and returns whether the server reported a
// written row. False means that no row matched the filters.
QCoro::Task<bool> SupabaseService::saveStreamSetting(QString key, QString value,
                                                     std::optional<QString> expectedValue,
                                                     bool exists) const {
    QueryItems filters;
    if (exists) {
        filters << QPair<QString, QString>("key", QStringLiteral("eq.") + key);
        // For this key the old value is part of the filter, so the write succeeds only if nobody
        // changed it meanwhile. If "A" is expected but "B" is stored, no row matches and the
        // result is false. An absent expected value must match null; for other keys it is ignored.
        if (key == u"stream_title")
            filters << QPair<QString, QString>("value", expectedValue
                                                            ? QStringLiteral("eq.") + *expectedValue
                                                            : QStringLiteral("is.null"));
    }
    const QUrl url = restURL(QStringLiteral("plotboard-settings"), filters);
    const QByteArray body =
        QJsonDocument(PlotboardSetting{key, value}.toJson()).toJson(QJsonDocument::Compact);
    // The written rows must be sent back, because their number is what tells a hit from a miss
    // below.
    const HttpClient::Response response =
        co_await restWrite(url, exists ? "PATCH" : "POST", body, "return=representation");
    co_return !JsonReader::decodeArray<PlotboardSetting>(response.body).isEmpty();
}

// Gives the name to one post and takes it from all others that are not archived, so that a host
// has one post at a time. If `to` is not among the rows read, the name is only removed.
QCoro::Task<> SupabaseService::assignUser(QString name, qint64 to) const {
    const SupabaseService service = *this;
    const QueryItems query6 =
        item("select", QStringLiteral("id,users")) + item("archived_at", QStringLiteral("is.null"));
    const QList<SMSUsersRow> rows =
        co_await service.fetch<SMSUsersRow>(QStringLiteral("sms"), query6);
    for (const SMSUsersRow& row : rows) {
        const QStringList old = splitUsers(row.users);
        QStringList updated = old;
        // With "ann,bob" on post 1 and nothing on post 2, assigning "bob" to 2 writes "ann" to 1
        // and "bob" to 2.
        if (row.id == to) {
            if (!updated.contains(name))
                updated << name;
        } else {
            updated.removeAll(name);
        }
        // Skips posts whose list of names is unchanged, so a write goes only to those that gain or
        // lose the name. Differences in spacing alone do not count, as both lists come from
        // splitUsers().
        if (updated == old)
            continue;
        // A named local, not a temporary of the co_await expression (see uploadImage).
        const std::optional<QString> users =
            updated.isEmpty() ? std::nullopt : std::optional<QString>(updated.join(u','));
        co_await service.updateUsers(users, row.id);
    }
}

// An absent list is written as null, which clears the column; the other columns are not part of
// the body and stay as they are.
QCoro::Task<> SupabaseService::updateUsers(std::optional<QString> users, qint64 id) const {
    QJsonObject body;
    body.insert(QStringLiteral("users"), orNull(users));
    return patchPost(id, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::Task<QList<AdRead>> SupabaseService::fetchAdReads() const {
    const QueryItems query7 = item("select", QStringLiteral("id,company,content,color")) +
                              item("order", QStringLiteral("id.asc"));
    const QList<AdReadRow> rows =
        co_await fetch<AdReadRow>(QStringLiteral("ad_read_content"), query7);
    // Six hex digits with or without a leading "#": "1a2B3c" passes and is kept as written, while
    // "#abc" or an empty text gets the default color below.
    static const QRegularExpression sixDigits(QStringLiteral("^#?[0-9a-fA-F]{6}$"));
    QList<AdRead> reads;
    for (const AdReadRow& row : rows) {
        const QString company = row.company.value_or(QString()).trimmed();
        const QString content = row.content.value_or(QString()).trimmed();
        // An entry needs both a company and a text; one that is absent or blank after trimming
        // drops the whole entry.
        if (company.isEmpty() || content.isEmpty())
            continue;
        QString color = row.color.value_or(QString()).trimmed();
        if (!sixDigits.match(color).hasMatch())
            color = QStringLiteral("#D1D5DB");
        reads << AdRead{row.id, company, content, color};
    }
    co_return reads;
}

// Looks an article's text up by id. An unknown id is no error but an empty result, whereas a
// failed request is thrown by the fetch.
QCoro::Task<std::optional<ArticleText>> SupabaseService::fetchArticleText(QUuid id) const {
    const QueryItems query8 =
        item("select", QStringLiteral("summary,body_text")) +
        item("id", QStringLiteral("eq.") + id.toString(QUuid::WithoutBraces).toUpper()) +
        item("limit", QStringLiteral("1"));
    const QList<ArticleText> rows =
        co_await fetch<ArticleText>(QStringLiteral("plotboard-articles"), query8);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}
