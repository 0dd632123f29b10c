/*
 * Serves a list of posts to views and takes in new lists with as little disturbance as it can.
 * Views read through data(), which checks the index and leaves the choice of value to the static
 * postData(), so another list can answer the same roles without owning this model. setPosts()
 * compares the new list with the held one and then either resets the model or signals single
 * items.
 */
#include "postlistmodel.h"

#include <algorithm>

namespace {

// An absent text becomes an invalid QVariant, while an empty text stays a string, so the two
// remain distinguishable.
QVariant optionalText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

} // namespace

int PostListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: an item has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_posts.size());
}

QVariant PostListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_posts.size())
        return {};
    return postData(m_posts.at(index.row()), role);
}

QVariant PostListModel::postData(const PlotboardPost& post, int role) {
    switch (role) {
    case PostIDRole:
        return QString::number(post.id);
    case ImageURLRole:
        return post.imageURL ? QVariant(*post.imageURL) : QVariant();
    case DestinationURLRole:
        return post.destinationURL;
    case UsersRole:
        return optionalText(post.users);
    case RowLabelRole:
        return optionalText(post.rowLabel);
    case TypeRole:
        return optionalText(post.type);
    case TextContentRole:
        return optionalText(post.textContent);
    case ArticleIDRole:
        return post.articleID ? QVariant(post.articleID->toString(QUuid::WithoutBraces))
                              : QVariant();
    case ArticleTitleRole:
        return optionalText(post.articleTitle);
    case ArticleDescriptionRole:
        return optionalText(post.articleDescription);
    case ArticleAuthorsRole:
        return post.articleAuthors;
    case HasArticleRole:
        return post.articleID.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> PostListModel::roleNames() const {
    return postRoleNames();
}

QHash<int, QByteArray> PostListModel::postRoleNames() {
    return {{PostIDRole, "postID"},
            {ImageURLRole, "imageURL"},
            {DestinationURLRole, "destinationURL"},
            {UsersRole, "users"},
            {RowLabelRole, "rowLabel"},
            {TypeRole, "postType"},
            {TextContentRole, "textContent"},
            {ArticleIDRole, "articleID"},
            {ArticleTitleRole, "articleTitle"},
            {ArticleDescriptionRole, "articleDescription"},
            {ArticleAuthorsRole, "articleAuthors"},
            {HasArticleRole, "hasArticle"}};
}

void PostListModel::setPosts(const QList<PlotboardPost>& posts) {
    // Ids decide, position by position: going from 1, 2 to 2, 1 resets, while an edited post 2 in
    // its old place does not. The size check comes first because std::equal takes no end for
    // m_posts.
    const bool sameItems =
        posts.size() == m_posts.size() &&
        std::equal(posts.cbegin(), posts.cend(), m_posts.cbegin(),
                   [](const PlotboardPost& a, const PlotboardPost& b) { return a.id == b.id; });
    if (!sameItems) {
        // Taken before the assignment, after which the two sizes are always equal.
        const bool countChanges = posts.size() != m_posts.size();
        beginResetModel();
        m_posts = posts;
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    for (qsizetype i = 0; i < posts.size(); ++i) {
        if (posts[i] == m_posts[i])
            continue;
        // Stored before the signal, since views may call data() while handling it.
        m_posts[i] = posts[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}
