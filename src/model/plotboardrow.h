#pragma once

#include "plotboardpost.h"

#include <QList>
#include <QString>

#include <optional>

// One row (section) of the board.
struct PlotboardRow {
    // The Unsorted row: posts without a row label. Always present in a loaded board, always last.
    static inline const QString unsortedID = QStringLiteral("_ungrouped");

    QString id;
    QString title;
    QString description;
    QList<PlotboardPost> posts;
    // Where the crew put the row among the others; a row with a place stays on the board when it
    // has no posts (it was made as a row, not by a post dropped there).
    std::optional<double> order = std::nullopt;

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
