#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <functional>

// A list model whose reloads are applied as removes, moves and inserts matched by each entry's
// key, never as a reset: the delegates of entries that stay keep their state, and a view its
// scroll position.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // What the model does to its own storage; called between the begin and end calls.
    struct Edits {
        std::function<void(int first, int last)> remove;
        std::function<void(int from, int to)> move;
        // Puts the entry of next[nextIndex] at `at`.
        std::function<void(int at, int nextIndex)> insert;
        // The entry at `at` has the key of next[nextIndex]: brings it up to date, and says
        // whether it changed.
        std::function<bool(int at, int nextIndex)> update;
    };

    // `keys` are the current entries' keys, kept in step; `next` the new order's, each once.
    void applyKeyed(QStringList& keys, const QStringList& next, const Edits& edits);
};
