/*
 * Turns a form-encoded webhook POST into one row of the sms table and answers only once that row
 * is stored or refused. A request is checked first, then joined to a delivery of the same
 * MessageSid already in progress, then looked up in the database, and after that goes down either
 * the image path or the link path. Both paths store their picture before the row and undo it if
 * the database refuses the row. The link path suspends while drawing, fetching and parsing, so
 * after each wait it checks a shared flag before using members that may be gone.
 */
#include "ingestion.h"

#include "boardstore.h"
#include "cardimage.h"
#include "mediastore.h"
#include "pagefetcher.h"
#include "pagemetadata.h"
#include "postgresterror.h"
#include "urlencoding.h"
#include "xpostlocation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

const QByteArray twimlOK = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response></Response>";

// A first delivery and a repeated one get this same answer, so a sender that retries sees success
// and has no cause to try again.
HttpReply accepted() {
    return {200, {{"Content-Type", "text/xml; charset=utf-8"}}, twimlOK};
}

// Answered by a coroutine that wakes after the Ingestion was destroyed. It is a free function and
// reads no member, so it can still be called then.
HttpReply shuttingDown() {
    return HttpReply::text(503, QStringLiteral("The server is shutting down."));
}

// Drawing a card takes tens of milliseconds, so it is done on a worker while other requests are
// answered.
QFuture<QByteArray> drawCard(const QString& title, const QString& subtitle, const QString& seed) {
    // The lambda copies the three strings. The parameters are references, often to temporaries
    // such as url.host(), which are gone before the worker gets to them.
    return QtConcurrent::run(
        [=] { return CardImage::render(title, subtitle, seed, QSize(1200, 630)); });
}

// The first of several fields with the same name wins. A missing field and an empty one both give
// an empty string; use hasField where the difference matters.
QString field(const QList<QPair<QString, QString>>& form, QStringView name) {
    for (const auto& [key, value] : form) {
        if (key == name)
            return value;
    }
    return {};
}

bool hasField(const QList<QPair<QString, QString>>& form, QStringView name) {
    return std::any_of(form.cbegin(), form.cend(),
                       [&](const auto& pair) { return pair.first == name; });
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Takes the text exactly as it stands, without trimming. *url is assigned once the length and
// character checks pass, so it can hold a rejected address when the result is false.
bool isWebLink(const QString& text, QUrl* url) {
    if (text.isEmpty() || text.size() > 4096)
        return false;
    // One space or control character anywhere refuses the text, so a link with words around it, or
    // with a trailing newline, does not count as a link.
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    *url = QUrl(text, QUrl::StrictMode);
    const QString scheme = url->scheme().toLower();
    return url->isValid() && (scheme == u"http" || scheme == u"https") && !url->host().isEmpty();
}

} // namespace

// The store, media and fetcher are kept as references and must outlive this object.
Ingestion::Ingestion(BoardStore& store, MediaStore& media, PageFetcher& fetcher, QUrl publicBase)
    : m_store(store)
    , m_media(media)
    , m_fetcher(fetcher)
    , m_publicBase(std::move(publicBase)) {}

// The request is taken by value, so the coroutine's frame owns it across suspensions. Nothing is
// written until every check here has passed.
QCoro::Task<HttpReply> Ingestion::handle(HttpRequest request) {
    if (request.method != "POST")
        co_return HttpReply{
            405, {{"Allow", "POST"}, {"Content-Type", "text/plain"}}, "Use POST.\n"};
    // Only the beginning is compared, so a parameter such as "; charset=UTF-8" after the type is
    // accepted.
    if (!request.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded"))
        co_return HttpReply::text(
            415, QStringLiteral("Send the message as an application/x-www-form-urlencoded form."));
    const auto form = UrlEncoding::decodeForm(request.body);
    if (!form)
        co_return HttpReply::text(400, QStringLiteral("The form is not correctly encoded."));

    const QString messageSid = field(*form, u"MessageSid");
    // The id keys both the running deliveries and the stored rows. If an empty one got through,
    // unrelated messages without an id would count as repeats of each other.
    static const QRegularExpression sidPattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!sidPattern.match(messageSid).hasMatch())
        co_return HttpReply::text(400, QStringLiteral("MessageSid is missing or malformed."));
    // Required for the shape of the message only; neither value is stored with the post.
    if (field(*form, u"From").isEmpty() || field(*form, u"To").isEmpty())
        co_return HttpReply::text(400, QStringLiteral("From and To are required."));
    // Body has to be present but may be empty, since a picture message can come without text. An
    // empty Body on the link path is refused later by isWebLink.
    if (!hasField(*form, u"Body"))
        co_return HttpReply::text(400, QStringLiteral("Body is required."));

    co_return co_await deliverOnce(*form, messageSid);
}

QCoro::Task<HttpReply> Ingestion::deliverOnce(Form form, QString messageSid) {
    // A webhook may be delivered again while its first delivery is still being hydrated: the
    // second gets the first one's answer, and nothing is made twice.
    if (const auto running = m_deliveries.constFind(messageSid); running != m_deliveries.cend()) {
        // A copy of the future is awaited, not the map's entry: the first delivery removes that
        // entry while this one is suspended.
        QFuture<HttpReply> first = *running;
        const HttpReply reply = co_await first;
        co_return reply;
    }
    const auto promise = std::make_shared<QPromise<HttpReply>>();
    promise->start();
    // Registered before the first co_await, so a repeat arriving during any later wait finds it.
    // The map has no lock, which means all deliveries have to run on one thread.
    m_deliveries.insert(messageSid, promise->future());
    // This copy keeps the flag itself alive in the coroutine's frame, so it can be read after the
    // Ingestion has been destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    HttpReply reply;
    try {
        reply = co_await deliver(std::move(form), messageSid);
    } catch (const std::exception& error) {
        // deliver answers runtime errors itself. Other standard exceptions, such as
        // std::bad_alloc, end here, so that the promise is still fulfilled and waiting repeats get
        // an answer.
        reply = HttpReply::text(500, QStringLiteral("The post could not be stored: %1")
                                         .arg(QString::fromUtf8(error.what())));
    }
    // A repeat that comes after the removal starts over in deliver: it finds the stored row if
    // this delivery succeeded, or makes a real second attempt if it failed. Repeats already
    // waiting hold their own future.
    if (*alive)
        m_deliveries.remove(messageSid);
    promise->addResult(reply);
    promise->finish();
    co_return reply;
}

QCoro::Task<HttpReply> Ingestion::deliver(Form form, QString messageSid) {
    try {
        // A webhook may also be delivered again later; the first delivery made the post.
        if (!m_store.rows(QStringLiteral("sms"), QStringLiteral("twilio_sid"), messageSid)
                 .isEmpty())
            co_return accepted();

        // The number is compared as text: "1" takes the image path, "0" or no value takes the link
        // path, and anything else, "2" for example, is refused.
        const QString media = field(form, u"NumMedia");
        if (media == u"1")
            co_return ingestImage(field(form, u"MediaUrl0"), field(form, u"MediaContentType0"),
                                  messageSid);
        if (!media.isEmpty() && media != u"0")
            co_return HttpReply::text(400,
                                      QStringLiteral("Only one image per message is supported."));
        // Awaited inside the try block, so that exceptions from the link path reach the handlers
        // below.
        co_return co_await ingestLink(field(form, u"Body"), messageSid);
    } catch (const PostgrestError& error) {
        // Another server on the same database took the same message at the same moment: its
        // post is the one.
        if (error.code() == u"23505" && posted(messageSid))
            co_return accepted();
        // A unique violation (23505) also lands here when posted() finds no row for this message,
        // because then the conflict was not a repeat and the post is really absent.
        co_return HttpReply::text(
            500, QStringLiteral("The post could not be stored: %1").arg(error.message()));
    } catch (const std::runtime_error& error) {
        co_return HttpReply::text(500, QStringLiteral("The post could not be stored: %1")
                                           .arg(QString::fromUtf8(error.what())));
    }
}

// Called while another error is being handled, so it must not throw. An unreadable database counts
// as "not posted", which leads to a 500 and not to a false success.
bool Ingestion::posted(const QString& messageSid) noexcept {
    try {
        return !m_store.rows(QStringLiteral("sms"), QStringLiteral("twilio_sid"), messageSid)
                    .isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

QString Ingestion::mediaURL(const QString& name) const {
    QUrl url = m_publicBase;
    // Replaces the whole path of the public base: with a base path of /app, the result is still
    // /media/name.
    url.setPath(QStringLiteral("/media/") + name);
    return url.toString(QUrl::FullyEncoded);
}

QString Ingestion::saveCard(const QByteArray& png) {
    return m_media.save(png, QStringLiteral("png"));
}

void Ingestion::keepPost(const QString& savedName, const std::function<void()>& store) {
    try {
        store();
    } catch (const PostgrestError& error) {
        // The database refused the post (another server took the same message first: its post
        // has its own image). A lost connection proves nothing: the post may have been kept.
        if (error.status() != 503 && !savedName.isEmpty())
            m_media.remove(savedName);
        // Passed on unchanged because deliver needs the error's code to tell a repeat, answered
        // with 200, from a failure, answered with 500.
        throw;
    }
}

void Ingestion::insertPost(const QJsonObject& content, const QString& type,
                           const QString& messageSid) {
    // The twilio_sid written here is what deliver and posted() look up, so a row without it would
    // let a later repeat make a second post.
    m_store.insertOne(QStringLiteral("sms"),
                      {{QStringLiteral("content"), compact(content)},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("location"), m_store.nextUnsortedLocation()},
                       {QStringLiteral("twilio_sid"), messageSid}});
}

// Ends in one of three ways: a drawn card for an X post, a plain card when the page could not be
// fetched, or an article with its own row. The post keeps the link as it was sent, not its
// canonical form.
QCoro::Task<HttpReply> Ingestion::ingestLink(QString link, QString messageSid) {
    QUrl url;
    if (!isWebLink(link, &url))
        co_return HttpReply::text(400, QStringLiteral("Body must be an http or https link."));
    const std::shared_ptr<bool> alive = m_alive;

    if (const auto canonical = XPostLocation::canonicalURL(url)) {
        // Section 0 is the empty text before the leading slash, so "/someone/status/42" gives
        // "someone". Links of the form "/i/..." carry no account name there, and the card shows
        // "x" instead.
        const QString user = url.path().section(u'/', 1, 1);
        const QString handle = user == u"i" ? QStringLiteral("x") : user;
        const QString text = QStringLiteral("Post %1. Open it on X to read it.")
                                 .arg(canonical->path().section(u'/', -1));
        QFuture<QByteArray> drawing =
            QtConcurrent::run([=] { return CardImage::renderPost(handle, text, link); });
        const QByteArray png = co_await drawing;
        if (!*alive)
            co_return shuttingDown();
        // From here to the insert nothing suspends, so the check just above holds for every member
        // used.
        const QString card = saveCard(png);
        const QString image = mediaURL(card);
        keepPost(card, [&] {
            insertPost({{QStringLiteral("tweet-link"), link}, {QStringLiteral("image-src"), image}},
                       QStringLiteral("tweet"), messageSid);
        });
        co_return accepted();
    }

    std::optional<PageFetcher::Page> page;
    try {
        page = co_await m_fetcher.fetch(url);
    } catch (const std::exception&) {
        // Offline, refused or broken: the post still appears, on a card of its own.
    }
    // Checked after a failed fetch too, since the object may have been destroyed while the fetch
    // was pending.
    if (!*alive)
        co_return shuttingDown();

    QString image;
    // Stays empty when the picture is a remote address, and then keepPost has no file to remove.
    QString card; // the name of a card image drawn and stored for this post
    // Stays empty when the page could not be fetched; the post is then stored without an article
    // row.
    std::optional<QVariantHash> article;
    if (!page) {
        QFuture<QByteArray> drawing =
            drawCard(url.host(), QStringLiteral("Open the link to read it"), link);
        const QByteArray png = co_await drawing;
        if (!*alive)
            co_return shuttingDown();
        card = saveCard(png);
        image = mediaURL(card);
    } else if (page->contentType.toLower().startsWith("image/")) {
        // The link is a picture itself.
        image = link;
        // The title is the last part of the path: "/pics/cat.png" gives "cat.png".
        article = QVariantHash{{QStringLiteral("url"), link},
                               {QStringLiteral("title"), url.fileName()},
                               {QStringLiteral("image_url"), link}};
    } else {
        // A big page takes a while to read; other requests are answered meanwhile.
        QFuture<PageMetadata> reading =
            QtConcurrent::run([body = page->body, pageURL = page->url, type = page->contentType] {
                // Works on copies of the body, address and type, so the worker thread does not
                // touch the coroutine's own page.
                return PageMetadata::fromHtml(body, pageURL, type);
            });
        const PageMetadata metadata = co_await reading;
        if (!*alive)
            co_return shuttingDown();
        // isWebLink has ensured a host, so the title is not empty even for a page without one.
        const QString title = metadata.title.isEmpty() ? url.host() : metadata.title;
        if (metadata.imageURL.isValid()) {
            image = metadata.imageURL.toString(QUrl::FullyEncoded);
        } else {
            QFuture<QByteArray> drawing = drawCard(title, url.host(), link);
            const QByteArray png = co_await drawing;
            if (!*alive)
                co_return shuttingDown();
            card = saveCard(png);
            image = mediaURL(card);
        }
        article = QVariantHash{
            {QStringLiteral("url"), link},
            {QStringLiteral("title"), title},
            {QStringLiteral("image_url"), image},
            {QStringLiteral("authors"),
             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(metadata.authors))
                                   .toJson(QJsonDocument::Compact))},
            {QStringLiteral("body_text"), metadata.bodyText},
        };
        // Columns the page gives no value for are left out of the row instead of being written as
        // empty text.
        if (metadata.canonicalURL.isValid())
            article->insert(QStringLiteral("canonical_url"),
                            metadata.canonicalURL.toString(QUrl::FullyEncoded));
        if (!metadata.description.isEmpty()) {
            article->insert(QStringLiteral("description"), metadata.description);
            article->insert(QStringLiteral("summary"), metadata.description);
        }
    }
    // The article and its post are kept together or not at all.
    keepPost(card, [&] {
        // keepPost is outside the transaction, so an error thrown by either insert or by
        // inTransaction itself still gets the stored card removed.
        m_store.inTransaction([&] {
            if (article)
                m_store.insertOne(QStringLiteral("plotboard-articles"), *article);
            insertPost(
                {{QStringLiteral("article-link"), link}, {QStringLiteral("image-src"), image}},
                QStringLiteral("article"), messageSid);
        });
    });
    co_return accepted();
}

HttpReply Ingestion::ingestImage(const QString& dataURL, const QString& declaredType,
                                 const QString& messageSid) {
    // The dot also matches line breaks, so a payload containing them gets as far as the decoder
    // and is refused there as invalid base64.
    static const QRegularExpression dataPattern(
        QStringLiteral("^data:([A-Za-z0-9.+/-]+);base64,(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = dataPattern.match(dataURL);
    if (!match.hasMatch())
        return HttpReply::text(400, QStringLiteral("MediaUrl0 must be a base64 data: address."));
    const QString mimeType = match.captured(1).toLower();
    static const QStringList accepted = {"image/png", "image/jpeg", "image/gif", "image/webp"};
    if (!accepted.contains(mimeType))
        return HttpReply::text(415,
                               QStringLiteral("Only PNG, JPEG, GIF and WebP images are accepted."));
    // The declared type is optional, but when given it must be equal apart from case: "image/jpg"
    // does not match "image/jpeg".
    if (!declaredType.isEmpty() && declaredType.toLower() != mimeType)
        return HttpReply::text(400, QStringLiteral("MediaContentType0 does not match the data."));

    // Base64 has no spaces: a space is a "+" that reached us unescaped.
    QByteArray base64 = match.capturedView(2).toLatin1();
    base64.replace(' ', '+');
    // Refuses oversized text before decoding it. Three bytes become four characters, rounded up:
    // (3,000,000 + 2) / 3 * 4 allows 4,000,000 characters.
    if (base64.size() > (maxImageBytes + 2) / 3 * 4)
        return HttpReply::text(413, QStringLiteral("The image is larger than 3,000,000 bytes."));
    const auto decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return HttpReply::text(400, QStringLiteral("MediaUrl0 is not valid base64."));
    // The check on the text works in whole groups of three bytes. With a limit of 10 it would
    // allow 16 characters, which can hold 12 bytes, so the exact size is compared here.
    if (decoded.decoded.size() > maxImageBytes)
        return HttpReply::text(413, QStringLiteral("The image is larger than 3,000,000 bytes."));
    // The stored file's extension comes from the bytes themselves, not from the type named in the
    // data: address.
    const QString extension = MediaStore::imageExtension(decoded.decoded);
    if (extension.isEmpty())
        return HttpReply::text(415,
                               QStringLiteral("The data is not a PNG, JPEG, GIF or WebP image."));

    // Saved before the row is inserted, so a stored post does not point at a picture that is still
    // to be written.
    const QString saved = m_media.save(decoded.decoded, extension);
    const QString image = mediaURL(saved);
    keepPost(saved, [&] {
        insertPost({{QStringLiteral("image-src"), image}}, QStringLiteral("user-media"),
                   messageSid);
    });
    // Spelled out because the local list named accepted hides the function of that name here.
    return HttpReply{200, {{"Content-Type", "text/xml; charset=utf-8"}}, twimlOK};
}
