#include "boardassembly.h"

#include "filenameorder.h"
#include "postcontent.h"

#include <algorithm>

namespace BoardAssembly {

namespace {

// The URL parsers here are strict: spaces, stray "%" and the like are not URLs.
std::optional<QUrl> parseURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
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
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path, QUrl::StrictMode);
    const QString key = url.toString(QUrl::FullyEncoded);
    return key.isEmpty() ? text : key;
}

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

const PlotboardArticleRow* AssemblyMemo::article(const QString& link) {
    auto known = m_articleByLink.constFind(link);
    if (known == m_articleByLink.constEnd()) {
        const auto found = m_articles.constFind(articleURLKey(link.trimmed()));
        known =
            m_articleByLink.insert(link, found == m_articles.constEnd() ? nullptr : &found.value());
    }
    return known.value();
}

std::optional<QUrl> AssemblyMemo::url(const QString& text) {
    auto known = m_urls.constFind(text);
    if (known == m_urls.constEnd())
        known = m_urls.insert(text, parseURL(text));
    return known.value();
}

std::optional<PlotboardPost> makePost(const SMSRow& row, const ArticleIndex& articles,
                                      const QUrl& articleTextSite) {
    AssemblyMemo memo(articles);
    const std::optional<PostContent> content =
        row.content && !(row.type && row.type->toLower() == u"text")
            ? PostContent::decode(*row.content)
            : std::nullopt;
    return makePost(row, content, memo, articleTextSite);
}

std::optional<PlotboardPost> makePost(const SMSRow& row, const std::optional<PostContent>& content,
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

    if (row.type && row.type->compare(u"text", Qt::CaseInsensitive) == 0) {
        QUrl destination = articleTextSite;
        QString base = destination.path();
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
    const std::optional<QString>& destination =
        content->tweetLink ? content->tweetLink
                           : (content->articleLink ? content->articleLink : content->imageSource);
    if (!destination)
        return std::nullopt;
    auto destinationURL = memo.url(*destination);
    if (!destinationURL)
        return std::nullopt;
    post.destinationURL = std::move(*destinationURL);
    if (content->textContent)
        post.textContent = content->textContent->trimmed();

    const PlotboardArticleRow* article =
        content->articleLink ? memo.article(*content->articleLink) : nullptr;

    if (article && !trimmedOrEmpty(article->imageURL).isEmpty())
        post.imageURL = memo.url(article->imageURL->trimmed());
    else if (content->imageSource)
        post.imageURL = memo.url(*content->imageSource);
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
        if (!metadataByLabel.contains(record.rowLabel)) // the first of two records for a label
            metadataByLabel.insert(record.rowLabel, record.metadata);
    }

    std::stable_sort(ids.begin(), ids.end(), FileNameOrder::lessThan);
    ids << PlotboardRow::unsortedID;

    PlotboardSnapshot snapshot;
    snapshot.rows.reserve(ids.size());
    for (const QString& id : ids) {
        PlotboardRow row{id, PlotboardRow::defaultTitle(id), QString(), groups.take(id)};
        const auto meta = metadataByLabel.constFind(id);
        if (meta != metadataByLabel.constEnd()) {
            if (!meta->title.trimmed().isEmpty())
                row.title = meta->title.trimmed();
            row.description = meta->description.trimmed();
        }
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

PlotboardSnapshot assemble(const QList<BoardAnswers::PostRow>& posts, const ArticleIndex& articles,
                           const QList<ArchiveRowMetadataRecord>& metadata,
                           const QUrl& articleTextSite) {
    AssemblyMemo memo(articles);
    QList<PlotboardPost> board;
    board.reserve(posts.size());
    for (const BoardAnswers::PostRow& row : posts) {
        if (auto post = makePost(row.row, row.content, memo, articleTextSite))
            board.append(std::move(*post));
    }
    return makeSnapshot(std::move(board), metadata);
}

} // namespace BoardAssembly
