/*
 * Serves rows to views and keeps one nested PostListModel for each, at the same position in
 * m_posts as its row in m_rows. setRows() maintains that pairing: it rebuilds both lists when the
 * row ids or their order change, and otherwise passes new posts to the existing nested models.
 */
#include "rowlistmodel.h"

#include <algorithm>

int RowListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const PlotboardRow& row = m_rows.at(index.row());
    switch (role) {
    case RowIDRole:
        return row.id;
    case TitleRole:
        return row.title;
    case DescriptionRole:
        return row.description;
    case PostCountRole:
        return int(row.posts.size());
    case PostsRole:
        // The index checked against m_rows above is valid here too, because both lists have the
        // same length.
        return QVariant::fromValue(static_cast<QObject*>(m_posts[size_t(index.row())]));
    default:
        return {};
    }
}

QHash<int, QByteArray> RowListModel::roleNames() const {
    return {{RowIDRole, "rowID"},
            {TitleRole, "title"},
            {DescriptionRole, "rowDescription"},
            {PostCountRole, "postCount"},
            {PostsRole, "posts"}};
}

int RowListModel::indexOf(const QString& rowID) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == rowID)
            return int(i);
    }
    return -1;
}

void RowListModel::setRows(const QList<PlotboardRow>& rows) {
    const bool sameRows =
        rows.size() == m_rows.size() &&
        std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
                   [](const PlotboardRow& a, const PlotboardRow& b) { return a.id == b.id; });
    if (!sameRows) {
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        // deleteLater() puts off destruction until control is back in the event loop, so delegates
        // still holding an old model during the reset do not meet a dangling pointer.
        for (PostListModel* posts : m_posts)
            posts->deleteLater();
        m_posts.clear();
        m_rows = rows;
        for (const PlotboardRow& row : m_rows) {
            auto* posts = new PostListModel(this);
            posts->setPosts(row.posts);
            m_posts.push_back(posts);
        }
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i])
            continue;
        m_rows[i] = rows[i];
        m_posts[size_t(i)]->setPosts(rows[i].posts);
        // PostsRole is left out because the nested model's pointer stays the same and that model
        // signals its own changes.
        emit dataChanged(index(int(i)), index(int(i)), {TitleRole, DescriptionRole, PostCountRole});
    }
}
