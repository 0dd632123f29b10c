/*
 * Turns decoded posts, articles and row metadata into the snapshot of rows that the board shows,
 * doing no reading or writing of its own. assemble() walks the posts-table rows, has makePost()
 * turn each into a post or drop it, and hands the survivors to makeSnapshot(), which groups and
 * orders them. Articles are found through an index keyed by articleURLKey(), so filing and looking
 * up must reduce addresses the same way. One AssemblyMemo serves a whole assembly; it keeps
 * pointers into the article index, which must therefore stay alive and unchanged as long as the
 * memo.
 */
#include "boardassembly.h"

#include "filenameorder.h"
#include "postcontent.h"

#include <algorithm>

namespace BoardAssembly {

namespace {

// The URL parsers here are strict: spaces, stray "%" and the like are not URLs.
std::optional<QUrl> parseURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // Strict parsing still accepts a relative reference such as "pic.png", so a caller that needs
    // an absolute address has to check the scheme itself.
    if (!url.isValid() || text.isEmpty())
        return std::nullopt;
    return url;
}

QString trimmedOrEmpty(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

} // namespace

QString articleURLKey(const QString& text) {
    const auto parsed = parseURL(text.trimmed());
    if (!parsed)
        return text;
    QUrl url = parsed->adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    url.setScheme(QStringLiteral("https"));
    if (!url.host().isEmpty()) {
        QString host = url.host().toLower();
        if (host.startsWith(u"www."))
            host.remove(0, 4);
        url.setHost(host);
    }
    // The path is read and written back in encoded form, so an escape such as "%2F" is neither
    // decoded into a separator nor escaped a second time.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path, QUrl::StrictMode);
    const QString key = url.toString(QUrl::FullyEncoded);
    return key.isEmpty() ? text : key;
}

// Each article is filed under both its own and its canonical address, once if the two reduce to
// one key. A key already taken is left alone, so the order of the list decides: the canonical
// address of an earlier article beats the plain address of a later one.
ArticleIndex makeArticleIndex(const QList<PlotboardArticleRow>& articles) {
    ArticleIndex index;
    for (const PlotboardArticleRow& article : articles) {
        for (const std::optional<QString>& candidate :
             {std::optional<QString>(article.url), article.canonicalURL}) {
            if (!candidate || candidate->isEmpty())
                continue;
            const QString key = articleURLKey(*candidate);
            if (!index.contains(key))
                index.insert(key, article);
        }
    }
    return index;
}

// The pointer leads into the index the memo was built on and is valid only while that index is
// unchanged. A miss is stored as null, so a link without an article is not reduced and looked up
// again either.
const PlotboardArticleRow* AssemblyMemo::article(QByteArrayView link) {
    // A key that only borrows the bytes, for looking up; what is stored keeps its own.
    const QByteArray borrowed = QByteArray::fromRawData(link.data(), link.size());
    auto known = m_articleByLink.constFind(borrowed);
    if (known == m_articleByLink.constEnd()) {
        const auto found = m_articles.constFind(articleURLKey(QString::fromUtf8(link).trimmed()));
        known = m_articleByLink.insert(link.toByteArray(),
                                       found == m_articles.constEnd() ? nullptr : &found.value());
    }
    return known.value();
}

// A text that does not parse is remembered as an empty optional, so finding an entry here does not
// mean there is an address.
std::optional<QUrl> AssemblyMemo::url(QByteArrayView text) {
    const QByteArray borrowed = QByteArray::fromRawData(text.data(), text.size());
    auto known = m_urls.constFind(borrowed);
    if (known == m_urls.constEnd())
        known = m_urls.insert(text.toByteArray(), parseURL(QString::fromUtf8(text)));
    return known.value();
}

std::optional<QUrl> AssemblyMemo::imageOf(const PlotboardArticleRow& article) {
    // The key is the article's place in memory, not its content, so pass the entry that article()
    // returned and not a copy of it.
    auto known = m_images.constFind(&article);
    if (known == m_images.constEnd())
        known = m_images.insert(&article, parseURL(trimmedOrEmpty(article.imageURL)));
    return known.value();
}

std::optional<PlotboardPost> makePost(const SMSRow& row, const ArticleIndex& articles,
                                      const QUrl& articleTextSite) {
    AssemblyMemo memo(articles);
    // Plain-text rows skip decoding because their content is the text itself. They reach the other
    // overload without a decoded document, and it handles them before it asks for one.
    const std::optional<PostContent> content =
        row.content && !(row.type && row.type->toLower() == u"text")
            ? PostContent::decode(*row.content)
            : std::nullopt;
    if (!content)
        return makePost(row, std::nullopt, memo, articleTextSite);
    // An empty text stays a view that is not null: the member was there.
    const auto utf8 = [](const std::optional<QString>& text) {
        return text ? text->toUtf8() : QByteArray();
    };
    // The views made below only borrow these bytes, so the array has to outlive the makePost()
    // call.
    const QByteArray texts[] = {utf8(content->imageSource), utf8(content->tweetLink),
                                utf8(content->articleLink), utf8(content->textContent)};
    const auto view = [](const std::optional<QString>& text, const QByteArray& bytes) {
        return text ? QByteArrayView(bytes.isNull() ? "" : bytes.constData(), bytes.size())
                    : QByteArrayView();
    };
    return makePost(
        row,
        PostContentView{view(content->imageSource, texts[0]), view(content->tweetLink, texts[1]),
                        view(content->articleLink, texts[2]), view(content->textContent, texts[3])},
        memo, articleTextSite);
}

// A null view means the member was absent, an empty one that it was present but blank; the choices
// below test for null only. The checks run in order, and the first that fails drops the post.
std::optional<PlotboardPost> makePost(const SMSRow& row,
                                      const std::optional<PostContentView>& content,
                                      AssemblyMemo& memo, const QUrl& articleTextSite) {
    if (!row.content)
        return std::nullopt;

    PlotboardPost post;
    post.id = row.id;
    post.users = row.users;
    post.rowLabel = row.rowLabel;
    post.rowPosition = row.rowPosition.value_or(0);
    post.location = row.location.value_or(0);
    post.gridSection = row.gridSection;
    post.type = row.type;

    // This case must come before the check for decoded content, which plain-text rows do not have.
    if (row.type && row.type->compare(u"text", Qt::CaseInsensitive) == 0) {
        QUrl destination = articleTextSite;
        QString base = destination.path();
        // With a site path of "/app/" and id 7 the slash is chopped and the path becomes
        // "/app/text/7"; without the loop it would hold a double slash.
        while (base.endsWith(u'/'))
            base.chop(1);
        destination.setPath(base + QStringLiteral("/text/") + QString::number(row.id));
        destination = destination.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
        post.destinationURL = destination;
        post.textContent = row.content->trimmed();
        return post;
    }

    if (!content)
        return std::nullopt;
    // The tweet link wins over the article link, and the image itself is opened only when both are
    // absent. A link that is present but empty is still chosen, fails to parse and drops the post.
    const QByteArrayView destination =
        !content->tweetLink.isNull()
            ? content->tweetLink
            : (!content->articleLink.isNull() ? content->articleLink : content->imageSource);
    if (destination.isNull())
        return std::nullopt;
    auto destinationURL = memo.url(destination);
    if (!destinationURL)
        return std::nullopt;
    post.destinationURL = std::move(*destinationURL);
    if (!content->textContent.isNull())
        post.textContent = QString::fromUtf8(content->textContent).trimmed();

    // The article is looked up even when the tweet link is the destination, so such a post still
    // gets the article's title, authors and picture.
    const PlotboardArticleRow* article =
        !content->articleLink.isNull() ? memo.article(content->articleLink) : nullptr;

    // The article's picture goes before the one in the content, which is used when there is no
    // article or its picture is blank.
    if (article && !trimmedOrEmpty(article->imageURL).isEmpty())
        post.imageURL = memo.imageOf(*article);
    else if (!content->imageSource.isNull())
        post.imageURL = memo.url(content->imageSource);
    // Until the ingestion endpoint has given it a picture, a post stays off the board.
    if (!post.imageURL || post.imageURL->scheme().isEmpty())
        return std::nullopt;

    if (article) {
        post.articleID = article->id;
        if (article->title)
            post.articleTitle = article->title->trimmed();
        if (article->description)
            post.articleDescription = article->description->trimmed();
        for (const QString& author : article->authors) {
            const QString name = author.trimmed();
            if (!name.isEmpty())
                post.articleAuthors << name;
        }
    }
    return post;
}

PlotboardSnapshot makeSnapshot(QList<PlotboardPost> posts,
                               const QList<ArchiveRowMetadataRecord>& metadata) {
    QHash<QString, QList<PlotboardPost>> groups;
    QStringList ids;
    for (PlotboardPost& post : posts) {
        QString key = post.rowLabel ? post.rowLabel->trimmed() : QString();
        // Posts with a missing or blank label share the Unsorted group. Its id is kept out of the
        // list being sorted and appended afterwards, which is what holds that row last.
        if (key.isEmpty())
            key = PlotboardRow::unsortedID;
        auto it = groups.find(key);
        if (it == groups.end()) {
            it = groups.insert(key, {});
            if (key != PlotboardRow::unsortedID)
                ids << key;
        }
        it->append(std::move(post));
    }
    posts.clear();

    QHash<QString, ArchiveRowMetadata> metadataByLabel;
    for (const ArchiveRowMetadataRecord& record : metadata) {
        if (metadataByLabel.contains(record.rowLabel)) // the first of two records for a label
            continue;
        metadataByLabel.insert(record.rowLabel, record.metadata);
        // A row the crew made stays while it has no posts.
        if (record.metadata.order && record.rowLabel != PlotboardRow::unsortedID &&
            !record.rowLabel.trimmed().isEmpty() && !groups.contains(record.rowLabel)) {
            groups.insert(record.rowLabel, {});
            ids << record.rowLabel;
        }
    }

    // Rows the crew ordered come first, in their order; the others follow in label order.
    const auto orderOf = [&](const QString& id) {
        const auto meta = metadataByLabel.constFind(id);
        return meta == metadataByLabel.constEnd() ? std::nullopt : meta->order;
    };
    // Orders of 2, none and 1.5 come out as 1.5, 2, none. Rows with equal orders fall back to
    // file-name order, like those without one.
    std::stable_sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
        const std::optional<double> orderA = orderOf(a);
        const std::optional<double> orderB = orderOf(b);
        if (orderA.has_value() != orderB.has_value())
            return orderA.has_value();
        // Past the check above both orders are present or both absent, so testing one is enough
        // before reading the two.
        if (orderA && *orderA != *orderB)
            return *orderA < *orderB;
        return FileNameOrder::lessThan(a, b);
    });
    ids << PlotboardRow::unsortedID;

    PlotboardSnapshot snapshot;
    snapshot.rows.reserve(ids.size());
    for (const QString& id : ids) {
        // Taking an id without a group gives an empty list, which is how the Unsorted row appears
        // when no post belongs to it.
        PlotboardRow row{id, PlotboardRow::defaultTitle(id), QString(), groups.take(id)};
        const auto meta = metadataByLabel.constFind(id);
        if (meta != metadataByLabel.constEnd()) {
            // A blank title in the metadata leaves the default title in place.
            if (!meta->title.trimmed().isEmpty())
                row.title = meta->title.trimmed();
            row.description = meta->description.trimmed();
            if (!row.isUnsorted())
                row.order = meta->order;
        }
        // Missing positions and locations were set to 0 by makePost() and sort as such. The id
        // settles ties, so the result does not depend on the order in which the posts were read.
        std::stable_sort(row.posts.begin(), row.posts.end(),
                         [](const PlotboardPost& a, const PlotboardPost& b) {
                             if (a.rowPosition != b.rowPosition)
                                 return a.rowPosition < b.rowPosition;
                             if (a.location != b.location)
                                 return a.location < b.location;
                             return a.id < b.id;
                         });
        snapshot.rows.append(std::move(row));
    }
    return snapshot;
}

PlotboardSnapshot assemble(const BoardAnswers::Posts& posts, const ArticleIndex& articles,
                           const QList<ArchiveRowMetadataRecord>& metadata,
                           const QUrl& articleTextSite) {
    // Sharing one memo across the loop is what makes repeated links and addresses cheap; a memo
    // for each post would remember nothing useful.
    AssemblyMemo memo(articles);
    QList<PlotboardPost> board;
    board.reserve(posts.rows.size());
    for (const BoardAnswers::PostRow& row : posts.rows) {
        const std::optional<PostContentView> content =
            row.content ? std::optional(posts.content(*row.content)) : std::nullopt;
        if (auto post = makePost(posts.row(row), content, memo, articleTextSite))
            board.append(std::move(*post));
    }
    return makeSnapshot(std::move(board), metadata);
}

} // namespace BoardAssembly
