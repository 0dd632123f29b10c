#pragma once

#include "archiverowmetadatarecord.h"
#include "plotboardarticlerow.h"
#include "plotboardsnapshot.h"
#include "smsrow.h"

#include <QHash>
#include <QUrl>

#include <optional>

// The pure half of loading the board: turning the three reads into a snapshot.
namespace BoardAssembly {

// Reduces an article address to the key under which the same article is found whatever its
// scheme, "www." prefix, query, fragment or trailing slashes. Text that is not a URL comes back
// unchanged (not even trimmed).
QString articleURLKey(const QString& text);

// Articles by key; for any key the first (newest-scraped) article wins.
using ArticleIndex = QHash<QString, PlotboardArticleRow>;
ArticleIndex makeArticleIndex(const QList<PlotboardArticleRow>& articles);

// The post a posts-table row gives, or none when it has no usable content, destination or image.
// Plain-text posts open "/text/{id}" on the article-text site.
std::optional<PlotboardPost> makePost(const SMSRow& row, const ArticleIndex& articles,
                                      const QUrl& articleTextSite);

// Groups the posts into rows: labels trimmed, the Unsorted row always present and last, the other
// rows in file-name order, posts by row position, then location, then id; titles and
// descriptions from the metadata.
PlotboardSnapshot makeSnapshot(const QList<PlotboardPost>& posts,
                               const QList<ArchiveRowMetadataRecord>& metadata);

} // namespace BoardAssembly
