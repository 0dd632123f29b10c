#pragma once

#include "httpmessage.h"
#include "urlencoding.h"

#include <QFuture>
#include <QHash>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class BoardStore;
class MediaStore;
class PageFetcher;

// POST /api/sms: a link or an image in the shape of an incoming text-message webhook becomes a
// posts-table row before the answer goes out. A link to an X post gets a picture card; any other
// link is fetched and read as an article (falling back to a card when it cannot be fetched); an
// image arrives inline as a data: address and is stored under /media/.
class Ingestion {
public:
    static constexpr qint64 maxImageBytes = 3'000'000;

    Ingestion(BoardStore& store, MediaStore& media, PageFetcher& fetcher, QUrl publicBase);
    ~Ingestion() { *m_alive = false; }
    Ingestion(const Ingestion&) = delete;
    Ingestion& operator=(const Ingestion&) = delete;

    QCoro::Task<HttpReply> handle(HttpRequest request);

    // application/x-www-form-urlencoded, strictly: a malformed escape is an error (nullopt).
    using Form = UrlEncoding::Form;

private:
    QCoro::Task<HttpReply> deliverOnce(Form form, QString messageSid);
    QCoro::Task<HttpReply> deliver(Form form, QString messageSid);
    QCoro::Task<HttpReply> ingestLink(QString link, QString messageSid);
    HttpReply ingestImage(const QString& dataURL, const QString& declaredType,
                          const QString& messageSid);
    QString mediaURL(const QString& name) const;
    // Whether a post for the message is stored (false when that cannot be read).
    bool posted(const QString& messageSid) noexcept;
    // Stores a drawn card image; its media name.
    QString saveCard(const QByteArray& png);
    // Runs `store`; if the database refuses the post, the image stored for it by this delivery
    // (`savedName`, a media name, or empty) is dropped again before the error goes on, so no
    // stored image is left that no post shows.
    void keepPost(const QString& savedName, const std::function<void()>& store);
    void insertPost(const QJsonObject& content, const QString& type, const QString& messageSid);

    BoardStore& m_store;
    MediaStore& m_media;
    PageFetcher& m_fetcher;
    QUrl m_publicBase;
    // The deliveries being made, by MessageSid.
    QHash<QString, QFuture<HttpReply>> m_deliveries;
    // Lets a hydration that outlives the server notice before it touches anything.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
