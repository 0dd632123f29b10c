#pragma once

#include "archiverowmetadatarecord.h"
#include "plotboardarticlerow.h"
#include "postcontent.h"
#include "smsrow.h"

#include <QByteArray>
#include <QList>

#include <optional>

// Decoding the board's three answers with simdjson, by the same strict rules as the row records'
// fromJson (a DecodingError naming the member), in a fraction of the time.
namespace BoardAnswers {

// A posts-table row with its content document already read, so that the JSON inside the JSON is
// parsed only once. `content` is absent when the row's content is not a content document. Only a
// text post keeps its content column's text in `row.content`; for the others it is kept empty,
// telling only that the column was not null.
struct PostRow {
    SMSRow row;
    std::optional<PostContent> content;
};

QList<PostRow> decodePosts(const QByteArray& json);
QList<ArchiveRowMetadataRecord> decodeMetadata(const QByteArray& json);
QList<PlotboardArticleRow> decodeArticles(const QByteArray& json);

} // namespace BoardAnswers
