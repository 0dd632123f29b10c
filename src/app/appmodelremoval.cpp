// Taking a post off the board, moving one by menu, and Undo for this copy's last removal or move.
#include "appmodel.h"
#include "boardediterror.h"

#include <QPointer>

namespace {

// toLongLong gives 0 for text it can't read, so the ok flag is what tells a bad ID such as "12a"
// from a genuine 0.
std::optional<qint64> postNumber(const QString& text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

// Takes the post out of the shown rows first and leaves the backend call to runRemoval, which gets
// the untouched rows so it can put them back. An unreadable ID, an unknown post or a move still in
// progress ends the call without a status.
void AppModel::removePost(const QString& postID) {
    const std::optional<qint64> id = postNumber(postID);
    if (!id || !post(*id) || !m_service || m_isMovingPost)
        return;
    // Gone from the board at once; back if the backend refuses.
    QList<PlotboardRow> previous = m_rows;
    QList<PlotboardRow> rows = m_rows;
    // Looping by non-const reference detaches rows from the shared list data, so previous and
    // m_rows keep the post.
    for (PlotboardRow& row : rows)
        row.posts.removeIf([&](const PlotboardPost& p) { return p.id == *id; });
    ++m_gridPlacementRevision;
    // The moving flag covers removal too: until runRemoval clears it, a second removePost and undo
    // both return early.
    setMovingPost(true);
    setRows(rows);
    if (m_selectedPostID == *id)
        setSelectedPostID(std::nullopt);
    setStatus(QStringLiteral("Removing post…"), false);
    runRemoval(*id, std::move(previous));
}

void AppModel::movePostToRow(const QString& postID, const QString& sectionID) {
    if (const std::optional<qint64> id = postNumber(postID))
        startMove(*id, sectionID, std::nullopt, true);
}

QCoro::Task<> AppModel::runRemoval(qint64 postID, QList<PlotboardRow> previous) {
    // The model can be destroyed while this coroutine is suspended, so self is tested after each
    // wait before a member is touched.
    const QPointer<AppModel> self(this);
    const SupabaseService service = *m_service;
    QString stamp;
    std::exception_ptr failure;
    try {
        stamp = co_await service.removePost(postID);
    } catch (...) {
        // C++ doesn't allow co_await inside a catch block, so the exception is kept and dealt with
        // after the reload.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The old rows go back before the reload, so the post is visible again without waiting for it.
    if (failure)
        setRows(previous);
    co_await loadPosts(false, true);
    if (!self)
        co_return;
    setMovingPost(false);
    if (failure) {
        setStatus(QStringLiteral("Couldn’t remove post: %1").arg(localizedDescription(failure)),
                  true);
        co_return;
    }
    UndoStep step;
    step.postID = postID;
    // runUndo hands this stamp back to restorePost together with the post's ID.
    step.stamp = stamp;
    m_undo = std::move(step);
    setStatus(QStringLiteral("Post removed."), false);
    showNotice(QStringLiteral("Post removed."), true);
}

// Shows a notice and starts its timer; empty text clears the notice and starts none. Repeating the
// same notice emits nothing but restarts the time it stays.
void AppModel::showNotice(const QString& text, bool offersUndo) {
    m_noticeWait.cancel();
    // The old token stays cancelled for good, so the new wait needs a fresh one.
    m_noticeWait = CancellationToken();
    const bool changed = m_notice != text || m_noticeOffersUndo != offersUndo;
    m_notice = text;
    m_noticeOffersUndo = offersUndo;
    if (changed)
        emit noticeChanged();
    if (text.isEmpty())
        return;
    // The notice goes after a while, unless a newer one took its place.
    [](QPointer<AppModel> self, Clock* clock, CancellationToken token) -> QCoro::Task<> {
        // The lambda captures nothing and takes its state as parameters: those are copied into the
        // coroutine frame, while captures would die with the temporary lambda at the first
        // suspension.
        try {
            co_await clock->sleep(noticeMs, token);
        } catch (const CancelledError&) {
            co_return;
        }
        if (self && !token.isCancelled())
            self->showNotice({}, false);
    }(this, m_clock, m_noticeWait);
}

// Spends the single remembered step and sends it on by kind: row changes to undoRowChange, moves
// to startMove, removals to runUndo.
void AppModel::undo() {
    // While a change is being written, it is not yet the one to take back.
    if (!m_service || m_isMovingPost || m_isChangingRows)
        return;
    if (!m_undo) {
        setStatus(QStringLiteral("Nothing to undo."), false);
        return;
    }
    UndoStep step = *m_undo;
    // The step is spent before any check below, so an undo that is refused or fails can't be tried
    // again.
    m_undo.reset();
    showNotice({}, false);
    if (step.kind != UndoStep::Kind::removal && step.kind != UndoStep::Kind::move) {
        undoRowChange(step);
        return;
    }
    if (step.kind == UndoStep::Kind::move) {
        // Only a post still where this copy put it goes back.
        const bool unchanged =
            post(step.postID).has_value() &&
            std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const PlotboardRow& row) {
                return row.id == step.toSectionID &&
                       std::any_of(row.posts.cbegin(), row.posts.cend(),
                                   [&](const PlotboardPost& p) { return p.id == step.postID; });
            });
        if (!unchanged) {
            setStatus(QStringLiteral("Can’t undo: that post has changed since."), true);
            return;
        }
        // In front of the post it was in front of, when that one is still in the row.
        std::optional<qint64> before;
        // With fromBefore 7 and a row holding 5, 7, 9, before becomes 7. If 7 has left the row, or
        // fromBefore is empty, before stays empty.
        for (const PlotboardRow& row : m_rows)
            if (row.id == step.fromSectionID)
                for (const PlotboardPost& p : row.posts)
                    if (step.fromBefore == p.id)
                        before = p.id;
        startMove(step.postID, step.fromSectionID, before, false);
        return;
    }
    setMovingPost(true);
    setStatus(QStringLiteral("Putting post back…"), false);
    runUndo(std::move(step));
}

// Unlike a removal, nothing is shown in advance: the post reappears through the reload, which runs
// whether or not the restore worked.
QCoro::Task<> AppModel::runUndo(UndoStep step) {
    const QPointer<AppModel> self(this);
    const SupabaseService service = *m_service;
    std::exception_ptr failure;
    try {
        co_await service.restorePost(step.postID, step.stamp);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    ++m_gridPlacementRevision;
    co_await loadPosts(false, true);
    if (!self)
        co_return;
    setMovingPost(false);
    if (failure) {
        setStatus(QStringLiteral("Can’t undo: %1").arg(localizedDescription(failure)), true);
        co_return;
    }
    setStatus(QStringLiteral("Post put back."), false);
}
