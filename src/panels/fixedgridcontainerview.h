#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Holds the grid at a size of its own, independent of the panel's: while the grid panel grows out
// of the sidebar its content is laid out once at the final size and only the panel changes.
class FixedGridContainerView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QSizeF fixedContentSize READ fixedContentSize WRITE setFixedContentSize NOTIFY
                   fixedContentSizeChanged)

public:
    explicit FixedGridContainerView(QQuickItem* parent = nullptr);

    QSizeF fixedContentSize() const { return m_fixedContentSize; }
    void setFixedContentSize(QSizeF size);

signals:
    void fixedContentSizeChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QSizeF m_fixedContentSize{1, 1};
};
