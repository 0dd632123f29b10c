#pragma once

#include <QString>

// Where a post added from a row's add control goes.
struct AddPostTarget {
    QString sectionID;
    QString sectionTitle;
    // Index within the row for the new post; the backend clamps it into range.
    qint64 appendPosition = 0;

    const QString& identity() const { return sectionID; }

    friend bool operator==(const AddPostTarget&, const AddPostTarget&) = default;
};
