/*
 * Turns a post's content text into a PostContent by parsing it as JSON and reading four optional
 * members; broken JSON, another top-level type or a DecodingError all end as an empty result.
 */
#include "postcontent.h"

#include "jsonreader.h"

#include <QJsonDocument>
#include <QJsonParseError>

std::optional<PostContent> PostContent::decode(const QString& content) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        const JsonReader r(document.object());
        return PostContent{r.optionalString(u"image-src"), r.optionalString(u"tweet-link"),
                           r.optionalString(u"article-link"), r.optionalString(u"text_content")};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}
