/*
 * Turns the current rows into the next order in two passes, removing first and then settling
 * positions from the top, with keys and the caller's storage changed together inside each begin
 * and end pair.
 */
#include "keyedlistmodel.h"

#include <QSet>

void KeyedListModel::applyKeyed(QStringList& keys, const QStringList& next, const Edits& edits) {
    const QSet<QString> keep(next.cbegin(), next.cend());

    // Entries that are gone leave first, from the bottom up, in runs.
    for (int i = int(keys.size()) - 1; i >= 0; --i) {
        if (keep.contains(keys.at(i)))
            continue;
        int first = i;
        while (first > 0 && !keep.contains(keys.at(first - 1)))
            --first;
        beginRemoveRows({}, first, i);
        edits.remove(first, i);
        keys.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }

    // Then the new order: keep, move up or insert each entry.
    for (int i = 0; i < next.size(); ++i) {
        if (i >= keys.size() || keys.at(i) != next.at(i)) {
            // Rows above i are settled, so a match lies below and the move goes upward: A B C to C
            // A B takes one move.
            const int from = int(keys.indexOf(next.at(i), i + 1));
            if (from >= 0) {
                beginMoveRows({}, from, from, {}, i);
                edits.move(from, i);
                keys.move(from, i);
                endMoveRows();
            } else {
                beginInsertRows({}, i, i);
                edits.insert(i, i);
                keys.insert(i, next.at(i));
                endInsertRows();
                // The entry was just inserted from next, so it needs no update.
                continue;
            }
        }
        if (edits.update(i, i))
            emit dataChanged(index(i), index(i));
    }
}
