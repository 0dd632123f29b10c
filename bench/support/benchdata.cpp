/*
 * Builds the fixtures from the index alone, with nothing random, so equal arguments give equal
 * bytes. The sets fit together: posts link the URLs that articles creates, and metadata names rows
 * with the same kind of R labels that posts uses.
 */
#include "benchdata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace BenchData {

// articles must not be 0 when count is above 0, since it is a divisor. images may be 0, which
// gives each post a picture name of its own.
QByteArray posts(int count, int articles, const QString& imageBase, int images) {
    QJsonArray posts;
    for (int i = 0; i < count; ++i) {
        const QJsonObject content{
            {"article-link", QStringLiteral("https://news.example.com/story/%1").arg(i % articles)},
            {"image-src", images > 0 ? imageBase + QStringLiteral("%1.png").arg(i % images)
                                     : imageBase + QStringLiteral("%1.jpg").arg(i)}};
        // Every object carries every key: a POST of an array takes its columns from the first.
        QJsonObject post{
            {"content", QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact))},
            {"type", "article"},
            {"users", i % 7 == 0 ? QJsonValue("brix") : QJsonValue()},
            {"location", QJsonValue()},
            {"row_label", QJsonValue()},
            {"row_position", QJsonValue()}};
        // Post 45 gets location 45 and no row, while post 43 gets row R3 at position 1. Positions
        // do not repeat within a row. Labels such as R0 and R5 get no posts, because those indexes
        // take the first branch.
        if (i % 5 == 0) {
            post["location"] = double(i);
        } else {
            post["row_label"] = QStringLiteral("R%1").arg(i % 40);
            post["row_position"] = i / 40;
        }
        posts.append(post);
    }
    return QJsonDocument(posts).toJson(QJsonDocument::Compact);
}

QByteArray articles(int count, const QString& imageBase, int images) {
    QJsonArray articles;
    for (int i = 0; i < count; ++i) {
        // The a prefix keeps article pictures apart from post pictures; with a number of images
        // given, both draw on the same numbered files. body_text adds bulk to the stored row.
        articles.append(QJsonObject{
            {"url", QStringLiteral("https://news.example.com/story/%1").arg(i)},
            {"canonical_url", QStringLiteral("https://news.example.com/story/%1").arg(i)},
            {"title", QStringLiteral("Story number %1 about something that happened").arg(i)},
            {"image_url", images > 0 ? imageBase + QStringLiteral("%1.png").arg(i % images)
                                     : imageBase + QStringLiteral("a%1.jpg").arg(i)},
            {"description", QStringLiteral("A short description of story %1.").arg(i)},
            {"authors", QJsonArray{"Ada Lovelace", "Grace Hopper"}},
            {"body_text", QString(2000, u'x')}});
    }
    return QJsonDocument(articles).toJson(QJsonDocument::Compact);
}

QByteArray metadata(int rows) {
    QJsonArray records;
    for (int i = 0; i < rows; ++i) {
        records.append(
            QJsonObject{{"row_label", QStringLiteral("R%1").arg(i)},
                        {"metadata", QJsonObject{{"title", QStringLiteral("Row %1").arg(i)},
                                                 {"description", "About it."}}}});
    }
    return QJsonDocument(records).toJson(QJsonDocument::Compact);
}

} // namespace BenchData
