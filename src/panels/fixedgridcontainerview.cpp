#include "fixedgridcontainerview.h"

FixedGridContainerView::FixedGridContainerView(QQuickItem* parent)
    : QQuickItem(parent) {
    setClip(true);
}

void FixedGridContainerView::setFixedContentSize(QSizeF size) {
    if (m_fixedContentSize == size)
        return;
    m_fixedContentSize = size;
    emit fixedContentSizeChanged();
    polish();
}

void FixedGridContainerView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemChildAddedChange)
        polish();
}

void FixedGridContainerView::updatePolish() {
    // The hosted content sits at the origin at the fixed size, whatever the container's size.
    for (QQuickItem* child : childItems()) {
        child->setPosition(QPointF(0, 0));
        child->setSize(m_fixedContentSize);
    }
}
