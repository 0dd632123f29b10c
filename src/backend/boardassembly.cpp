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

std::optional<PlotboardPost> makePost(const SMSRow& row, const ArticleIndex& articles,
                                      const QUrl& articleTextSite) {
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

    if (row.type && row.type->toLower() == u"text") {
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

    const auto content = PostContent::decode(*row.content);
    if (!content)
        return std::nullopt;
    const std::optional<QString> destination =
        content->tweetLink ? content->tweetLink
                           : (content->articleLink ? content->articleLink : content->imageSource);
    if (!destination)
        return std::nullopt;
    const auto destinationURL = parseURL(*destination);
    if (!destinationURL)
        return std::nullopt;
    post.destinationURL = *destinationURL;
    if (content->textContent)
        post.textContent = content->textContent->trimmed();

    const PlotboardArticleRow* article = nullptr;
    if (content->articleLink) {
        const auto found = articles.constFind(articleURLKey(content->articleLink->trimmed()));
        if (found != articles.constEnd())
            article = &found.value();
    }

    std::optional<QString> image;
    if (article && !trimmedOrEmpty(article->imageURL).isEmpty())
        image = article->imageURL->trimmed();
    else if (content->imageSource)
        image = content->imageSource;
    if (image)
        post.imageURL = parseURL(*image);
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

PlotboardSnapshot makeSnapshot(const QList<PlotboardPost>& posts,
                               const QList<ArchiveRowMetadataRecord>& metadata) {
    QHash<QString, QList<PlotboardPost>> groups;
    QStringList ids;
    for (const PlotboardPost& post : posts) {
        QString key = post.rowLabel ? post.rowLabel->trimmed() : QString();
        if (key.isEmpty())
            key = PlotboardRow::unsortedID;
        auto it = groups.find(key);
        if (it == groups.end()) {
            it = groups.insert(key, {});
            if (key != PlotboardRow::unsortedID)
                ids << key;
        }
        it->append(post);
    }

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
        PlotboardRow row{id, PlotboardRow::defaultTitle(id), QString(), groups.value(id)};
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

} // namespace BoardAssembly
