/*
 * Decodes the metadata and article answers alike: the whole text is parsed first, then each array
 * element becomes one record. A DecodingError thrown for one element leaves the function, so the
 * caller gets no partial list.
 */
#include "boardanswers.h"

#include "simdjsonreader.h"

namespace BoardAnswers {

QList<ArchiveRowMetadataRecord> decodeMetadata(const QByteArray& json) {
    // The array and its elements refer to memory the parser owns, so it must outlive the loop and
    // parse nothing else meanwhile.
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
        records.append({label,
                        {m.requiredString("title"), m.requiredString("description"),
                         m.optionalDouble("order")}});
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
        // QUuid::fromString() gives a null id both for text it cannot parse and for the all-zero
        // UUID, so the text itself tells them apart: "abc" is refused, the all-zero form is
        // accepted.
        if (id.isNull() && idText != QStringLiteral("00000000-0000-0000-0000-000000000000"))
            throw DecodingError(QStringLiteral("“id” is not a UUID."));
        articles.append({id, r.requiredString("url"), r.optionalString("canonical_url"),
                         r.optionalString("title"), r.optionalString("image_url"),
                         r.optionalString("description"), r.requiredStringArray("authors")});
    }
    return articles;
}

} // namespace BoardAnswers
