#pragma once

#include "plotboardrow.h"

#include <QList>
#include <QString>

#include <optional>

// The whole board, rows in display order. New states of the board are new snapshots.
struct PlotboardSnapshot {
    QList<PlotboardRow> rows;

    // The id of the row that a post dropped on the grid's new-row slot creates: never the id of a
    // non-empty labelled row. "A" on a board without labelled posts; otherwise the letter after the
    // greatest single-letter id, or the greatest id followed by "A".
    QString nextEmptyRowID() const;

    // The board as it will look once postID is moved into row `to`, in front of `before` (at the
    // end when absent). The target row is renumbered densely from 0 exactly as the backend write
    // does; the row left behind keeps its numbers. Absent when the move is not possible: the post
    // is not on the board, `to` is neither the Unsorted row, an existing row nor nextEmptyRowID(),
    // or `before` is not one of the other posts of the target row.
    std::optional<PlotboardSnapshot> movingPost(qint64 postID, const QString& to,
                                                std::optional<qint64> before) const;

    friend bool operator==(const PlotboardSnapshot&, const PlotboardSnapshot&) = default;
};
