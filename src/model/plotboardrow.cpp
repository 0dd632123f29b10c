/*
 * Supplies default row titles and a row hash that takes in its posts in order.
 */
#include "plotboardrow.h"

QString PlotboardRow::defaultTitle(const QString& id) {
    if (id == unsortedID)
        return QStringLiteral("Unsorted");
    return QStringLiteral("Row ") + id;
}

size_t qHash(const PlotboardRow& row, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, row.id);
    seed = combine(seed, row.title);
    seed = combine(seed, row.description);
    // No order and an order of -1 hash alike, a harmless collision because == still tells them
    // apart.
    seed = combine(seed, row.order.value_or(-1));
    seed = combine(seed, row.posts.size());
    for (const PlotboardPost& post : row.posts)
        seed = qHash(post, seed);
    return seed;
}
