/*
 * Fills an empty store with a fixed demo board, drawing the pictures it needs on the spot.
 * seedIfEmpty() first asks the store whether it is empty, then writes row titles, posts, settings
 * and ad reads in that order. Its local lambdas build on each other: article() and tweetCard() get
 * their picture address from mediaURL(), and article() ends by calling post(). Pictures are saved
 * before the records that hold their address, and the sms table receives the posts of every kind.
 */
#include "demoseed.h"

#include "boardstore.h"
#include "cardimage.h"
#include "mediastore.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRadialGradient>

namespace DemoSeed {

namespace {

// The input for one article on the board. The url also serves as the canonical address and as the
// link in the post, and the description is stored a second time as the summary.
struct Article {
    QString url;
    QString title;
    QString description;
    QStringList authors;
    QString body;
};

// The store takes JSON columns as text here, so objects are serialized in compact form before they
// are inserted.
QString json(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A photograph stand-in for the uploaded image: a sunset over water.
QByteArray photo() {
    QImage image(1600, 1067, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The horizon lies at y = 700: the sky fills the 700 pixels above it and the sea the 367
    // below, together the image height of 1067.
    QLinearGradient sky(0, 0, 0, 700);
    sky.setColorAt(0, QColor(0x1e, 0x3a, 0x8a));
    sky.setColorAt(1, QColor(0xf9, 0x73, 0x16));
    painter.fillRect(QRect(0, 0, 1600, 700), sky);
    QRadialGradient sun(800, 700, 220);
    sun.setColorAt(0, QColor(0xfd, 0xe0, 0x47));
    // The edge has the colour of the centre with alpha 0, so the glow fades out without shifting
    // to another hue.
    sun.setColorAt(1, QColor(0xfd, 0xe0, 0x47, 0));
    painter.setBrush(sun);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(800, 700), 220, 220);
    QLinearGradient sea(0, 700, 0, 1067);
    sea.setColorAt(0, QColor(0x0c, 0x4a, 0x6e));
    sea.setColorAt(1, QColor(0x08, 0x2f, 0x49));
    // Painted after the sun, whose centre sits on the horizon, so the sea covers its lower half
    // and leaves a setting sun.
    painter.fillRect(QRect(0, 700, 1600, 367), sea);
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return jpeg;
}

} // namespace

bool seedIfEmpty(BoardStore& store, MediaStore& media, const QUrl& publicBase) {
    // This check comes before any drawing or saving, so a board in use gains neither records nor
    // media files.
    if (!store.isEmpty())
        return false;

    // Saves the bytes and returns their absolute address as text. setPath() replaces the path of
    // the public base instead of extending it, so a base path of /app would not appear in the
    // result.
    const auto mediaURL = [&](const QByteArray& bytes, const QString& extension) {
        QUrl url = publicBase;
        url.setPath(QStringLiteral("/media/") + media.save(bytes, extension));
        return url.toString(QUrl::FullyEncoded);
    };
    // The words of the tweet end up only in the picture: the content of a tweet post holds just
    // its link and the image address.
    const auto tweetCard = [&](const QString& user, const QString& text) {
        return mediaURL(CardImage::renderPost(user, text, user), QStringLiteral("png"));
    };
    // Captured by reference in post(), so the count runs on across calls and each post made there
    // gets its own twilio_sid: SMdemo1, SMdemo2 and so on.
    qint64 sid = 0;
    // Stores one post whose content is a JSON object. The row decides where the position goes: row
    // "A" with position 2 sets row_label to A and row_position to 2, while a null row with
    // position 1 sets only location, to 1.0.
    const auto post = [&](const QJsonObject& content, const QString& type, const QVariant& row,
                          int position, const QVariant& users) {
        QVariantHash values{{QStringLiteral("content"), json(content)},
                            {QStringLiteral("type"), type},
                            {QStringLiteral("users"), users},
                            {QStringLiteral("twilio_sid"), QStringLiteral("SMdemo%1").arg(++sid)}};
        if (row.isNull())
            values.insert(QStringLiteral("location"), double(position));
        else {
            values.insert(QStringLiteral("row_label"), row);
            values.insert(QStringLiteral("row_position"), position);
        }
        store.insertOne(QStringLiteral("sms"), values);
    };
    // Writes an article twice: its full record into plotboard-articles, then a post that points to
    // it. Both carry the same url and the same picture address, so a change to either value must
    // reach both inserts.
    const auto article = [&](const Article& a, const QVariant& row, int position,
                             const QVariant& users,
                             const QString& type = QStringLiteral("article")) {
        const QString image =
            mediaURL(CardImage::render(a.title, QUrl(a.url).host(), a.url), QStringLiteral("png"));
        store.insertOne(QStringLiteral("plotboard-articles"),
                        {{QStringLiteral("url"), a.url},
                         {QStringLiteral("canonical_url"), a.url},
                         {QStringLiteral("title"), a.title},
                         {QStringLiteral("image_url"), image},
                         {QStringLiteral("description"), a.description},
                         {QStringLiteral("authors"),
                          QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(a.authors))
                                                .toJson(QJsonDocument::Compact))},
                         {QStringLiteral("summary"), a.description},
                         {QStringLiteral("body_text"), a.body}});
        QJsonObject content{{QStringLiteral("article-link"), a.url},
                            {QStringLiteral("image-src"), image}};
        // Only this type carries the description inside the post itself; for a plain article it is
        // found in the article record alone.
        if (type == u"article-fancy")
            content.insert(QStringLiteral("text_content"), a.description);
        post(content, type, row, position, users);
    };
    // Both constants are null variants, which stand for SQL NULL. They are named apart because
    // they fill different parameters: this one sends post() down its location branch, the next
    // leaves a post without users.
    const QVariant unsorted;
    const QVariant nobody;

    // Each entry is a label, then a title and a description. The posts below use the same three
    // labels, so renaming one here means renaming it there too.
    const QList<QPair<QString, QPair<QString, QString>>> rows = {
        {"A", {"Cold open", "Stories to start the show with."}},
        {"B", {"Tech news", "The week in gadgets, apps and outages."}},
        {"C", {"Listener mail", "Messages and pictures from the audience."}},
    };
    // Title and description are packed into one JSON text in the metadata column, beside the
    // label.
    for (const auto& [label, text] : rows) {
        store.insertOne(
            QStringLiteral("archive_row_metadata"),
            {{QStringLiteral("row_label"), label},
             {QStringLiteral("metadata"), json({{QStringLiteral("title"), text.first},
                                                {QStringLiteral("description"), text.second}})}});
    }

    // Positions are written by hand and start at 0 in each row. A post added in the middle needs
    // the later ones of its row renumbered to keep them distinct.
    post({{QStringLiteral("tweet-link"),
           QStringLiteral("https://x.com/plotboardshow/status/1790000000000000001")},
          {QStringLiteral("image-src"),
           tweetCard("plotboardshow", "We’re live in ten minutes. Send us your questions!")}},
         QStringLiteral("tweet"), "A", 0, QStringLiteral("brix"));
    // Paragraphs of the body text are separated by an empty line, written as two newlines.
    article(
        {"https://news.example.com/2026/12/city-lights-festival",
         "City lights festival returns for its tenth year",
         "Organisers expect record crowds as the festival adds a river parade and a night market.",
         {"Dana Whitfield", "Omar Reyes"},
         "The city lights festival returns this weekend for its tenth year, with organisers "
         "expecting record crowds.\n\nNew this year is a parade of lit boats on the river and a "
         "night market along the old harbour.\n\nTickets for the opening night sold out in "
         "under an hour."},
        "A", 1, nobody);
    post({{QStringLiteral("tweet-link"),
           QStringLiteral("https://x.com/weatherdesk/status/1790000000000000002")},
          {QStringLiteral("image-src"),
           tweetCard("weatherdesk", "Clear skies all weekend. Perfect for the parade.")}},
         QStringLiteral("tweet"), "A", 2, nobody);

    // This post and the first one in row A name a user; the others leave that column null or out
    // of the insert.
    article({"https://tech.example.org/phones/battery-breakthrough",
             "A phone battery that lasts a week, in the lab at least",
             "Researchers show a new anode material; manufacturers say it is years away.",
             {"Priya Natarajan"},
             "A team of researchers has shown a battery cell that could keep a phone running for "
             "a week.\n\nThe new anode material survived a thousand charge cycles in testing.\n\n"
             "Manufacturers caution that mass production is several years away."},
            "B", 0, QStringLiteral("calum"));
    // The extension has to agree with the JPEG encoding chosen in photo(). The content has no
    // link, only the picture.
    post({{QStringLiteral("image-src"), mediaURL(photo(), QStringLiteral("jpg"))}},
         QStringLiteral("user-media"), "B", 1, nobody);
    // The last argument replaces the default type, which makes article() add the description to
    // the post as text_content.
    article({"https://blog.example.net/outage-postmortem",
             "What took the chat app down for six hours",
             "A certificate that nobody renewed, and the backup that relied on it.",
             {"Sam Keller"},
             "For six hours on Tuesday the chat app was unreachable for most of its users.\n\n"
             "The cause was an expired certificate on an internal service that every login "
             "depended on.\n\nThe team has since added monitoring for every certificate it owns."},
            "B", 2, nobody, QStringLiteral("article-fancy"));

    // Inserted directly because post() would wrap the content in JSON, and this one is plain text.
    // The leading spaces and the final newline are passed on as they stand. Neither users nor
    // twilio_sid is given, so the counter does not advance.
    store.insertOne(QStringLiteral("sms"),
                    {{QStringLiteral("content"),
                      QStringLiteral("  Shout-out to Mia, who has watched every episode since "
                                     "the very first one!\n")},
                     {QStringLiteral("type"), QStringLiteral("text")},
                     {QStringLiteral("row_label"), QStringLiteral("C")},
                     {QStringLiteral("row_position"), 0}});
    // Takes position 1, since the plain text above already holds position 0 of row C.
    post({{QStringLiteral("tweet-link"),
           QStringLiteral("https://x.com/listener_jo/status/1790000000000000003")},
          {QStringLiteral("image-src"),
           tweetCard("listener_jo", "My cat watches the show with me every week.")}},
         QStringLiteral("tweet"), "C", 1, nobody);

    // The empty author list is stored as the JSON text [], not as NULL. With no row given,
    // position 0 becomes location 0.0.
    article({"https://science.example.com/comet-visible-tonight",
             "A comet you can see without a telescope",
             "Look low in the west just after sunset for the next three nights.",
             {},
             "A comet is bright enough to see with the naked eye this week.\n\nLook low in the "
             "western sky just after sunset."},
            unsorted, 0, nobody);
    post({{QStringLiteral("tweet-link"),
           QStringLiteral("https://x.com/plotboardshow/status/1790000000000000004")},
          {QStringLiteral("image-src"),
           tweetCard("plotboardshow", "Thanks for watching! Same time next week.")}},
         QStringLiteral("tweet"), unsorted, 1, nobody);

    // The settings inserts are the ones that pass a third argument, the name of the key column.
    store.insertOne(QStringLiteral("plotboard-settings"),
                    {{QStringLiteral("key"), QStringLiteral("stream_title")},
                     {QStringLiteral("value"), QStringLiteral("Plotboard Live — Episode 42")}},
                    QStringLiteral("key"));
    // The value column is given text for both settings, so this flag is the word false and not a
    // boolean.
    store.insertOne(QStringLiteral("plotboard-settings"),
                    {{QStringLiteral("key"), QStringLiteral("stream_title_ready")},
                     {QStringLiteral("value"), QStringLiteral("false")}},
                    QStringLiteral("key"));

    // The order inside each entry is company, content, colour. The loop below reads them by index,
    // so every entry needs all three.
    const QList<QStringList> adReads = {
        {"RUZI", "RUZI makes the comfiest socks on the internet. Use code PLOT for 20% off.",
         "#F97316"},
        {"Northwind Coffee", "Northwind roasts every bag to order. Your first bag is on us.",
         "#92400E"},
        {"Lumen VPN", "Lumen keeps your browsing private on any network. Try it free for 30 days.",
         "#2563EB"},
        {"Fern & Co", "Fern & Co plants ship to your door, with a care guide for every leaf.",
         "#16A34A"},
        {"Orbit Notes",
         "Orbit Notes syncs your ideas everywhere. Plotboard listeners get a year free.",
         "#7C3AED"},
        {"Harbor Bank", "Harbor Bank: no fees, no surprises, open an account in five minutes.",
         "#0EA5E9"},
    };
    for (const QStringList& read : adReads) {
        store.insertOne(QStringLiteral("ad_read_content"), {{QStringLiteral("company"), read[0]},
                                                            {QStringLiteral("content"), read[1]},
                                                            {QStringLiteral("color"), read[2]}});
    }
    return true;
}

} // namespace DemoSeed
