/*
 * Passes the text to Color::fromHex() and returns its result unchanged.
 */
#include "colors.h"

#include "color.h"

QColor Colors::fromHex(const QString& hex) const {
    return Color::fromHex(hex);
}
