#pragma once

#include "archiverowmetadatarecord.h"
#include "boardanswers.h"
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

// Remembers, during one assembly, what was worked out for a text met before: the article a link
// names and the parsed form of an address. Posts of one board share both a lot.
class AssemblyMemo {
public:
    explicit AssemblyMemo(const ArticleIndex& articles)
        : m_articles(articles) {}

    // The article filed under the link's key, or none.
    const PlotboardArticleRow* article(QByteArrayView link);
    // The address the text gives, strictly parsed, or none.
    std::optional<QUrl> url(QByteArrayView text);
    // The address of the article's picture, or none.
    std::optional<QUrl> imageOf(const PlotboardArticleRow& article);

private:
    const ArticleIndex& m_articles;
    // By the texts' UTF-8, as the posts answer holds them: a text met again is not converted.
    QHash<QByteArray, const PlotboardArticleRow*> m_articleByLink;
    QHash<QByteArray, std::optional<QUrl>> m_urls;
    QHash<const PlotboardArticleRow*, std::optional<QUrl>> m_images;
};

// As makePost, with the row's content document already decoded (absent when it was not one).
std::optional<PlotboardPost> makePost(const SMSRow& row,
                                      const std::optional<PostContentView>& content,
                                      AssemblyMemo& memo, const QUrl& articleTextSite);

// Groups the posts into rows: labels trimmed, the Unsorted row always present and last, the rows
// with an order in the metadata first (by it), the others in file-name order; posts by row
// position, then location, then id; titles and descriptions from the metadata. A row whose
// metadata has an order is there even without posts.
PlotboardSnapshot makeSnapshot(QList<PlotboardPost> posts,
                               const QList<ArchiveRowMetadataRecord>& metadata);

// The whole assembly of decoded answers.
PlotboardSnapshot assemble(const BoardAnswers::Posts& posts, const ArticleIndex& articles,
                           const QList<ArchiveRowMetadataRecord>& metadata,
                           const QUrl& articleTextSite);

} // namespace BoardAssembly
