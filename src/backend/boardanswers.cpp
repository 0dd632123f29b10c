#include "boardanswers.h"

#include "simdjsonreader.h"

namespace BoardAnswers {

namespace {

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::optional<QString> optionalText(const std::optional<std::string_view>& utf8) {
    return utf8 ? std::optional<QString>(text(*utf8)) : std::nullopt;
}

// The content document of a post, read from the text of its content column.
std::optional<PostContent> decodeContent(simdjson::dom::parser& parser, std::string_view json) {
    try {
        const SimdjsonReader r(SimdjsonReader::parse(parser, json));
        return PostContent{r.optionalString("image-src"), r.optionalString("tweet-link"),
                           r.optionalString("article-link"), r.optionalString("text_content")};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

QList<PostRow> decodePosts(const QByteArray& json) {
    simdjson::dom::parser parser;
    simdjson::dom::parser contentParser;
    const simdjson::dom::array elements = SimdjsonReader::array(
        SimdjsonReader::parse(parser, {json.constData(), size_t(json.size())}));
    QList<PostRow> rows;
    rows.reserve(qsizetype(elements.size()));
    for (simdjson::dom::element element : elements) {
        const SimdjsonReader r(element);
        PostRow post;
        post.row.id = r.requiredInt64("id");
        const std::optional<std::string_view> content = r.optionalUtf8("content");
        post.row.content = optionalText(content);
        post.row.location = r.optionalDouble("location");
        post.row.rowLabel = r.optionalString("row_label");
        post.row.rowPosition = r.optionalInt64("row_position");
        post.row.users = r.optionalString("users");
        post.row.gridSection = r.optionalString("grid_section");
        post.row.type = r.optionalString("type");
        if (content)
            post.content = decodeContent(contentParser, *content);
        rows.append(std::move(post));
    }
    return rows;
}

QList<ArchiveRowMetadataRecord> decodeMetadata(const QByteArray& json) {
    simdjson::dom::parser parser;
    const simdjson::dom::array elements = SimdjsonReader::array(
        SimdjsonReader::parse(parser, {json.constData(), size_t(json.size())}));
    QList<ArchiveRowMetadataRecord> records;
    records.reserve(qsizetype(elements.size()));
    for (simdjson::dom::element element : elements) {
        const SimdjsonReader r(element);
        const QString label = r.requiredString("row_label");
        simdjson::dom::element metadata = r.required("metadata");
        if (!metadata.is_object())
            throw DecodingError(QStringLiteral("“metadata” is not an object."));
        const SimdjsonReader m(metadata);
        records.append({label, {m.requiredString("title"), m.requiredString("description")}});
    }
    return records;
}

QList<PlotboardArticleRow> decodeArticles(const QByteArray& json) {
    simdjson::dom::parser parser;
    const simdjson::dom::array elements = SimdjsonReader::array(
        SimdjsonReader::parse(parser, {json.constData(), size_t(json.size())}));
    QList<PlotboardArticleRow> articles;
    articles.reserve(qsizetype(elements.size()));
    for (simdjson::dom::element element : elements) {
        const SimdjsonReader r(element);
        const QString idText = r.requiredString("id");
        const QUuid id = QUuid::fromString(idText);
        if (id.isNull() && idText != QStringLiteral("00000000-0000-0000-0000-000000000000"))
            throw DecodingError(QStringLiteral("“id” is not a UUID."));
        articles.append({id, r.requiredString("url"), r.optionalString("canonical_url"),
                         r.optionalString("title"), r.optionalString("image_url"),
                         r.optionalString("description"), r.requiredStringArray("authors")});
    }
    return articles;
}

} // namespace BoardAnswers
