#include "boardanswers.h"

#include "simdjsonreader.h"

#include <algorithm>
#include <unordered_map>

namespace BoardAnswers {

namespace {

QString makeText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Texts many posts share (their row, their hosts, their type), made once per answer and shared.
class SharedTexts {
public:
    std::optional<QString> text(const std::optional<std::string_view>& utf8) {
        if (!utf8)
            return std::nullopt;
        auto known = m_texts.find(*utf8);
        if (known == m_texts.end())
            known = m_texts.emplace(*utf8, makeText(*utf8)).first;
        return known->second;
    }

private:
    // The views point into the parsed answer, which outlives this.
    std::unordered_map<std::string_view, QString> m_texts;
};

bool isTextPost(const std::optional<std::string_view>& type) {
    constexpr std::string_view textType = "text";
    return type && type->size() == textType.size() &&
           std::equal(type->begin(), type->end(), textType.begin(),
                      [](char a, char b) { return (a | 0x20) == b; });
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
    // Kept by the thread between answers: a fresh parser's buffers would be faulted in anew for
    // every large answer.
    thread_local simdjson::dom::parser parser;
    thread_local simdjson::dom::parser contentParser;
    const simdjson::dom::array elements = SimdjsonReader::array(
        SimdjsonReader::parse(parser, {json.constData(), size_t(json.size())}));
    SharedTexts shared;
    QList<PostRow> rows;
    rows.reserve(qsizetype(elements.size()));
    for (simdjson::dom::element element : elements) {
        const SimdjsonReader r(element);
        PostRow& post = rows.emplace_back();
        post.row.id = r.requiredInt64("id");
        const std::optional<std::string_view> content = r.optionalUtf8("content");
        post.row.location = r.optionalDouble("location");
        post.row.rowLabel = shared.text(r.optionalUtf8("row_label"));
        post.row.rowPosition = r.optionalInt64("row_position");
        post.row.users = shared.text(r.optionalUtf8("users"));
        post.row.gridSection = shared.text(r.optionalUtf8("grid_section"));
        const std::optional<std::string_view> type = r.optionalUtf8("type");
        post.row.type = shared.text(type);
        if (!content)
            continue;
        if (isTextPost(type)) {
            post.row.content = makeText(*content);
        } else {
            // Only its presence matters past this point: what it says is in `content`.
            post.row.content = QString();
            post.content = decodeContent(contentParser, *content);
        }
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
