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

// Where a text sits in a Posts' texts; a negative offset for a member that is absent or null.
struct TextSpan {
    qint32 offset = -1;
    qint32 size = 0;
};

// A content document's members, as spans of a Posts' texts.
struct ContentSpans {
    TextSpan imageSource;
    TextSpan tweetLink;
    TextSpan articleLink;
    TextSpan textContent;
};

// A posts-table row with its content document already read, so that the JSON inside the JSON is
// parsed at most once: small and flat, a board has thousands. `content` is absent when the row's
// content is not a content document. Only a text post keeps its content column's text, in `text`.
struct PostRow {
    qint64 id = 0;
    std::optional<double> location;
    std::optional<qint64> rowPosition;
    // Indices into Posts::shared; negative for null.
    qint32 rowLabel = -1;
    qint32 users = -1;
    qint32 gridSection = -1;
    qint32 type = -1;
    // Whether the content column was not null.
    bool hasContent = false;
    QString text;
    std::optional<ContentSpans> content;
};

// The rows of a posts answer. The texts of their content documents stay UTF-8 until a post needs
// them: most are read where they stand in the answer, which is kept (shared, not copied); the few
// that had to be unescaped follow it, in `unescaped`. Offsets count across both.
struct Posts {
    QList<PostRow> rows;
    // The texts posts share (rows, hosts, sections, types), each made into a Qt string once.
    QStringList shared;
    QByteArray answer;
    QByteArray unescaped;

    PostContentView content(const ContentSpans& spans) const;
    // The row as the row record has it; `content` is empty but present for a post that is not a
    // text post and had content.
    SMSRow row(const PostRow& post) const;
};

Posts decodePosts(const QByteArray& json);
// Whether a post of this type is a plain-text post.
bool isTextPost(const QString& type);
QList<ArchiveRowMetadataRecord> decodeMetadata(const QByteArray& json);
QList<PlotboardArticleRow> decodeArticles(const QByteArray& json);

} // namespace BoardAnswers
