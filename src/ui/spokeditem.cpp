/*
 * Paints a ring of round-capped spokes about the item's centre, scaled to its shorter side.
 */
#include "spokeditem.h"

#include <QPainter>

#include <algorithm>

SpokedItem::SpokedItem(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SpokedItem::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void SpokedItem::paint(QPainter* painter) {
    const double size = std::min(width(), height());
    if (size <= 0)
        return;
    const double spokeWidth = std::max(1.5, size * 0.09);
    const double spokeLength = size * 0.28;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(width() / 2, height() / 2);
    QPen pen(m_color, spokeWidth, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // From faint to full, clockwise.
        QColor shade = m_color;
        // The first spoke gets a quarter of the colour's own alpha, the last 0.25 + 0.75 × 11 / 11
        // = 1, all of it.
        shade.setAlphaF(m_color.alphaF() * (0.25 + 0.75 * i / double(spokes - 1)));
        pen.setColor(shade);
        painter->setPen(pen);
        const double half = spokeWidth / 2;
        // Round caps add half a width at both ends: at size 100 the line runs from -45.5 to -26.5
        // and the spoke covers -50 to -22.
        painter->drawLine(QPointF(0, -size / 2 + half), QPointF(0, -size / 2 + spokeLength - half));
        painter->rotate(360.0 / spokes);
    }
}
