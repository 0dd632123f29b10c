#pragma once

#include <QRectF>
#include <QString>

#include <optional>

// One drop slot of the grid, reported by the grid view for hit-testing during a drag.
struct GridDropSlot {
    QString sectionID;
    // The post in front of which a drop here lands; absent for the slot at the end of the row.
    std::optional<qint64> postID;
    // In the grid's coordinate space.
    QRectF frame;

    // QRectF's own == is fuzzy; slots compare their rectangles exactly.
    friend bool operator==(const GridDropSlot& a, const GridDropSlot& b) {
        return a.sectionID == b.sectionID && a.postID == b.postID && a.frame.x() == b.frame.x() &&
               a.frame.y() == b.frame.y() && a.frame.width() == b.frame.width() &&
               a.frame.height() == b.frame.height();
    }
};
