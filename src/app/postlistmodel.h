#pragma once

#include "plotboardpost.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The posts of one row for QML lists and grids. Ids travel as text (a JavaScript number loses
// 64-bit ids). Reloads that keep the posts and their order update the changed items in place, so
// delegates keep their state; anything else resets the list.
class PostListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Posts come from the board.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        PostIDRole = Qt::UserRole + 1,
        ImageURLRole,
        DestinationURLRole,
        UsersRole,
        RowLabelRole,
        TypeRole,
        TextContentRole,
        ArticleIDRole,
        ArticleTitleRole,
        ArticleDescriptionRole,
        ArticleAuthorsRole,
        HasArticleRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // One post's value for a role, and the roles' names: shared with the other lists of posts.
    static QVariant postData(const PlotboardPost& post, int role);
    static QHash<int, QByteArray> postRoleNames();

    void setPosts(const QList<PlotboardPost>& posts);
    const QList<PlotboardPost>& posts() const { return m_posts; }

signals:
    void countChanged();

private:
    QList<PlotboardPost> m_posts;
};
