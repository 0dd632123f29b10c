#pragma once

#include "plotboardpost.h"

#include <QList>
#include <QString>

// One row (section) of the board.
struct PlotboardRow {
    // The Unsorted row: posts without a row label. Always present in a loaded board, always last.
    static inline const QString unsortedID = QStringLiteral("_ungrouped");

    QString id;
    QString title;
    QString description;
    QList<PlotboardPost> posts;

    const QString& identity() const { return id; }
    bool isUnsorted() const { return id == unsortedID; }

    // "Unsorted" for the Unsorted row, "Row " followed by the id for any other.
    static QString defaultTitle(const QString& id);

    friend bool operator==(const PlotboardRow&, const PlotboardRow&) = default;
};

size_t qHash(const PlotboardRow& row, size_t seed = 0);

template <>
struct std::hash<PlotboardRow> {
    size_t operator()(const PlotboardRow& row) const { return qHash(row, 0); }
};
