#pragma once

#include <QString>

#include <optional>

// The insertion point shown while a post is dragged in the grid.
struct GridInsertion {
    QString sectionID;
    // The post in front of which the dragged post lands; absent means the end of the row.
    std::optional<qint64> beforePostID;

    friend bool operator==(const GridInsertion&, const GridInsertion&) = default;
};
