#pragma once

#include <QSize>
#include <QSizeF>

// How large a post picture is decoded to be drawn into a box of device pixels: scaled down,
// aspect kept, until it fills the box's width (a picture that fills, cut off at the bottom) or
// fits inside the box; never larger than the picture itself, since scaling up adds no detail.
// Every decode size comes from one scale factor, so a larger factor gives a decode at least as
// large on both sides and `covers` can compare decodes of one picture.
class DecodeSize {
public:
    // The decode of a picture of `original` pixels for `box`; the whole picture for an empty box.
    static QSize forBox(QSize original, QSize box, bool fills);
    // Whether a decode of `decoded` pixels serves a request that needs `needed`.
    static bool covers(QSize decoded, QSize needed) {
        return decoded.width() >= needed.width() && decoded.height() >= needed.height();
    }
    // The device pixels an item of `size` points covers at `devicePixelRatio`.
    static QSize box(QSizeF size, double devicePixelRatio);
};
