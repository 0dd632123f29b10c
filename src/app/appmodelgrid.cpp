// Grid drag-and-drop: edit mode, the pointer-to-insertion rule, and the optimistic move.
#include "appmodel.h"

#include <QPointer>

// Edit mode cannot be entered while posts are filtered, but it can be left at that time. Either
// change drops a drag in progress before the callback runs.
void AppModel::setEditingGrid(bool editing) {
    if (m_isEditingGrid == editing || (editing && isFilteringPosts()))
        return;
    m_isEditingGrid = editing;
    emit isEditingGridChanged();
    cancelGridDrag();
    if (gridEditModeDidChange)
        gridEditModeDidChange(editing);
}

void AppModel::cancelGridDrag() {
    setGridDraggingPostID(std::nullopt);
    setGridDragTranslation(QSizeF());
    setGridInsertion(std::nullopt);
}

// Runs for each pointer movement and turns the location into an insertion: a section plus the post
// to land in front of, or no post for the end of the row.
void AppModel::updateGridDrag(qint64 postID, QPointF location, QSizeF translation) {
    if (!m_isEditingGrid || m_isMovingPost)
        return;
    // The start of a drag: every load already in flight is now stale.
    if (!m_gridDraggingPostID)
        ++m_gridPlacementRevision;
    // Must follow the check above, which reads an empty id as the sign of a new drag.
    setGridDraggingPostID(postID);
    setGridDragTranslation(translation);

    // The margin can make neighbouring slots overlap, in which case the first one in the list
    // wins.
    const GridDropSlot* hit = nullptr;
    for (const GridDropSlot& slot : m_gridDropSlots) {
        const QRectF area =
            slot.frame.adjusted(-dropSlotMargin, -dropSlotMargin, dropSlotMargin, dropSlotMargin);
        if (area.contains(location)) {
            hit = &slot;
            break;
        }
    }
    // Between slots there is nowhere to drop, but the drag itself goes on.
    if (!hit) {
        setGridInsertion(std::nullopt);
        return;
    }

    // A slot without a post has no halves; its target stays empty, meaning the end of the row.
    const bool rightHalf = hit->postID && hit->frame.center().x() < location.x();
    QList<PlotboardPost> posts;
    for (const PlotboardRow& row : m_rows) {
        if (row.id == hit->sectionID) {
            posts = row.posts;
            break;
        }
    }
    const auto indexOf = [&](qint64 id) {
        return std::find_if(posts.cbegin(), posts.cend(),
                            [&](const PlotboardPost& p) { return p.id == id; });
    };

    // The left half means before the slot's post, the right half before the one after it. With 10,
    // 20, 30 and 10 being dragged, the right half of 20 gives 30, and the right half of 30 gives
    // the end.
    std::optional<qint64> target = hit->postID;
    if (hit->postID && (rightHalf || *hit->postID == postID)) {
        const auto slotPost = indexOf(*hit->postID);
        if (slotPost != posts.cend()) {
            target.reset();
            for (auto it = slotPost + 1; it != posts.cend(); ++it) {
                // The dragged post is skipped because it cannot be its own anchor; startMove
                // refuses such a move.
                if (it->id != postID) {
                    target = it->id;
                    break;
                }
            }
        }
    }

    // Dropping right in front of the post that already follows it would change nothing.
    const auto dragged = indexOf(postID);
    // Only found when the post is dragged within its own row. With 10, 20, 30 and 20 being
    // dragged, the right half of 10 skips 20 and gives 30, which already follows 20, so no
    // insertion is shown. For the last post, next is empty and matches an end target.
    if (dragged != posts.cend()) {
        const std::optional<qint64> next =
            dragged + 1 != posts.cend() ? std::optional<qint64>((dragged + 1)->id) : std::nullopt;
        if (next == target) {
            setGridInsertion(std::nullopt);
            return;
        }
    }
    setGridInsertion(GridInsertion{hit->sectionID, target});
}

void AppModel::moveGridPost(qint64 postID, const QString& sectionID,
                            std::optional<qint64> beforePostID) {
    if (!m_isEditingGrid)
        return;
    startMove(postID, sectionID, beforePostID, true);
}

// Shows the new order at once and lets runMove send it. One move runs at a time, and a move that
// leaves the rows as they are ends before any state changes.
void AppModel::startMove(qint64 postID, const QString& sectionID,
                         std::optional<qint64> beforePostID, bool undoable) {
    if (m_isMovingPost || beforePostID == postID || !post(postID) || !m_service)
        return;
    const std::optional<PlotboardSnapshot> moved =
        PlotboardSnapshot{m_rows}.movingPost(postID, sectionID, beforePostID);
    if (!moved || moved->rows == m_rows)
        return;

    // Where the post was, for Undo.
    std::optional<UndoStep> step;
    for (const PlotboardRow& row : m_rows) {
        for (qsizetype i = 0; i < row.posts.size(); ++i) {
            if (row.posts[i].id != postID)
                continue;
            step = UndoStep();
            step->kind = UndoStep::Kind::move;
            step->postID = postID;
            step->fromSectionID = row.id;
            if (i + 1 < row.posts.size())
                step->fromBefore = row.posts[i + 1].id;
            step->toSectionID = sectionID;
        }
    }
    if (!undoable)
        step.reset();

    // Raised here as well as at the start of a drag, so loads begun since then cannot bring back
    // the old order.
    ++m_gridPlacementRevision;
    setMovingPost(true);
    QList<PlotboardRow> previous = m_rows;
    setRows(moved->rows);
    setStatus(QStringLiteral("Moving post…"), false);
    runMove(postID, sectionID, beforePostID, std::move(previous), std::move(step));
}

// The previous rows are held in the coroutine, so a failed move can put them back.
QCoro::Task<> AppModel::runMove(qint64 postID, QString sectionID,
                                std::optional<qint64> beforePostID, QList<PlotboardRow> previous,
                                std::optional<UndoStep> step) {
    const QPointer<AppModel> self(this);
    const SupabaseService service = *m_service;
    std::exception_ptr failure;
    try {
        co_await service.movePost(postID, sectionID, beforePostID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        co_await loadPosts(false, true);
        if (!self)
            co_return;
        // An error flagged by the reload keeps its message instead of being covered by this one.
        if (!m_isError)
            setStatus(QStringLiteral("Post moved."), false);
        // A move that is not undoable arrives without a step and leaves the stored undo as it is.
        if (step) {
            m_undo = std::move(step);
            // A removal's notice would now offer to undo this move instead.
            showNotice({}, false);
        }
        // Released after the reload, so no second move starts on rows about to be replaced.
        setMovingPost(false);
        co_return;
    }
    // The old order returns at once, without waiting for the reload. The message is set after the
    // reload, so the reload's own status cannot replace it.
    setRows(previous);
    co_await loadPosts(false, true);
    if (!self)
        co_return;
    setStatus(QStringLiteral("Couldn’t move post: %1").arg(localizedDescription(failure)), true);
    setMovingPost(false);
}
