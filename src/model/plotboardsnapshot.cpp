/*
 * Computes new board states without changing the current one: it names the next row to create and
 * builds the board that follows a move. movingPost() checks the whole request first and returns
 * nothing if it fails, then renumbers the target row and assembles the result. It asks
 * nextEmptyRowID() which unknown row id may be created.
 */
#include "plotboardsnapshot.h"

#include "filenameorder.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

QString PlotboardSnapshot::nextEmptyRowID() const {
    const QString* greatest = nullptr;
    for (const PlotboardRow& row : rows) {
        if (row.isUnsorted() || row.posts.isEmpty())
            continue;
        // Strictly greater only, so the earlier row wins a tie.
        if (!greatest || FileNameOrder::compare(row.id, *greatest) > 0)
            greatest = &row.id;
    }
    if (!greatest)
        return QStringLiteral("A");

    // An empty id has no first character, so 0 stands in and fails the range test below.
    const char32_t first = greatest->isEmpty() ? 0 : greatest->toUcs4().constFirst();
    // "C" gives "D". The range stops at Y because the character after Z is not a letter, so "Z"
    // gives "ZA"; longer ids such as "12" give "12A".
    if (graphemeCount(*greatest) == 1 && first >= U'A' && first <= U'Y')
        return QString(QChar(char16_t(first + 1)));
    return *greatest + u'A';
}

std::optional<PlotboardSnapshot> PlotboardSnapshot::movingPost(qint64 postID, const QString& to,
                                                               std::optional<qint64> before) const {
    // A copy is kept because the post is taken out of the target list before being inserted again.
    std::optional<PlotboardPost> moving;
    for (const PlotboardRow& row : rows) {
        const auto it = std::find_if(row.posts.cbegin(), row.posts.cend(),
                                     [&](const PlotboardPost& post) { return post.id == postID; });
        if (it != row.posts.cend()) {
            moving = *it;
            break;
        }
    }
    if (!moving)
        return std::nullopt;

    const auto targetRow = std::find_if(rows.cbegin(), rows.cend(),
                                        [&](const PlotboardRow& row) { return row.id == to; });
    const bool targetExists = targetRow != rows.cend();
    if (to != PlotboardRow::unsortedID && !targetExists && to != nextEmptyRowID())
        return std::nullopt;

    const auto isMoving = [&](const PlotboardPost& post) {
        return post.id == postID;
    };
    QList<PlotboardPost> target;
    if (targetExists) {
        target = targetRow->posts;
        // Removing the post first makes the index below count only the others, and makes a
        // `before` equal to postID fail. With posts 10, 20, 30, moving 10 in front of 30 leaves
        // 20, 30, finds index 1 and gives 20, 10, 30.
        target.removeIf(isMoving);
    }

    qsizetype index = target.size();
    if (before) {
        const auto it = std::find_if(target.cbegin(), target.cend(),
                                     [&](const PlotboardPost& post) { return post.id == *before; });
        if (it == target.cend())
            return std::nullopt;
        index = it - target.cbegin();
    }
    target.insert(index, *moving);

    const bool toUnsorted = to == PlotboardRow::unsortedID;
    // Labelled rows are ordered by rowPosition and the Unsorted row by location, so the number not
    // in use is set to 0. In the example above, 20, 10, 30 get 0, 1, 2.
    for (qsizetype i = 0; i < target.size(); ++i) {
        PlotboardPost& post = target[i];
        if (toUnsorted) {
            post.rowLabel.reset();
            post.rowPosition = 0;
            post.location = double(i);
        } else {
            post.rowLabel = to;
            post.rowPosition = i;
            post.location = 0;
        }
        post.gridSection.reset();
    }

    PlotboardSnapshot result;
    // One place more than now, for a row that may be created.
    result.rows.reserve(rows.size() + 1);
    bool targetKept = false;
    for (const PlotboardRow& row : rows) {
        PlotboardRow moved = row;
        if (row.id == to)
            moved.posts = target;
        else
            moved.posts.removeIf(isMoving);
        // The Unsorted row stays even when empty; any other row without posts goes.
        if (moved.posts.isEmpty() && !moved.isUnsorted())
            continue;
        targetKept = targetKept || moved.id == to;
        result.rows.append(std::move(moved));
    }
    if (targetKept)
        return result;

    // The target is never empty, so this is reached only when no row had the id `to`.
    PlotboardRow created{to, PlotboardRow::defaultTitle(to), QString(), target};
    const auto unsorted = std::find_if(result.rows.begin(), result.rows.end(),
                                       [](const PlotboardRow& row) { return row.isUnsorted(); });
    // Goes in front of the Unsorted row, or at the end when there is none, since find_if then
    // returns end().
    result.rows.insert(unsorted, std::move(created));
    return result;
}
