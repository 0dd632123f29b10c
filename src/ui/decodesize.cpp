/*
 * Computes decode sizes from one scale factor, rounding each side up to at least one pixel.
 */
#include "decodesize.h"

#include <algorithm>
#include <cmath>

namespace {

// Products that are whole numbers but for rounding (300 / 1170 × 1170) stay whole.
int pixelsFor(double exact) {
    // Without the small allowance, a product of 300.0000001 would become 301.
    return std::max(1, int(std::ceil(exact - 1e-6)));
}

} // namespace

QSize DecodeSize::forBox(QSize original, QSize box, bool fills) {
    if (original.isEmpty() || box.isEmpty())
        return original;
    // For 4000 × 3000 in an 800 × 300 box, filling gives 800 × 600 and fitting 400 × 300.
    double scale = double(box.width()) / original.width();
    if (!fills)
        scale = std::min(scale, double(box.height()) / original.height());
    if (scale >= 1)
        return original;
    return {pixelsFor(original.width() * scale), pixelsFor(original.height() * scale)};
}

QSize DecodeSize::box(QSizeF size, double devicePixelRatio) {
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    return {pixelsFor(size.width() * devicePixelRatio),
            pixelsFor(size.height() * devicePixelRatio)};
}
