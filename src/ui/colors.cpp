/*
 * Parses hex text through Color::fromHex and picks black or white text by weighted brightness.
 */
#include "colors.h"

#include "color.h"

QColor Colors::fromHex(const QString& hex) const {
    return Color::fromHex(hex);
}

QColor Colors::textColor(const QString& hex) const {
    const QColor color = Color::fromHex(hex);
    const double brightness =
        (299.0 * color.red() + 587.0 * color.green() + 114.0 * color.blue()) / 1000.0;
    // Pure red gives about 76, hence white.
    return brightness > 150 ? QColor(Qt::black) : QColor(Qt::white);
}
