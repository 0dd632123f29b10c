#pragma once

#include "plotboardrow.h"
#include "postlistmodel.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The board's rows for QML: id, title, description, post count, and each row's posts as a
// PostListModel. Reloads that keep the rows and their order update them in place.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows come from the board.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        RowIDRole = Qt::UserRole + 1,
        TitleRole,
        DescriptionRole,
        PostCountRole,
        PostsRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(const QList<PlotboardRow>& rows);
    // The index of the row with this id, or -1.
    Q_INVOKABLE int indexOf(const QString& rowID) const;

signals:
    void countChanged();

private:
    QList<PlotboardRow> m_rows;
    std::vector<PostListModel*> m_posts; // children, one per row
};
