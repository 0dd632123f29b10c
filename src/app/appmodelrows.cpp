// The rows of the board as the crew edits them in the grid: add, retitle and describe, move,
// remove. Each is one function call on the backend.
#include "appmodel.h"
#include "boardediterror.h"

#include <QPointer>

namespace {

// Runs the change, then yields the row runRowChange should select. An exception from the change
// passes straight through to runRowChange's catch. The parameters are taken by value because the
// coroutine can outlive the caller's expression.
QCoro::Task<QString> thenSelect(QCoro::Task<> change, QString sectionID) {
    co_await std::move(change);
    co_return sectionID;
}

// The empty result tells runRowChange to leave the selection alone; the number the change returns
// is dropped.
QCoro::Task<QString> thenSelectNothing(QCoro::Task<int> change) {
    co_await std::move(change);
    co_return QString();
}

QCoro::Task<QString> thenSelectRow(QCoro::Task<int> change, QString sectionID) {
    co_await std::move(change);
    co_return sectionID;
}

// Counts code points rather than UTF-16 units: an emoji outside the basic plane has size() 2 but
// counts as 1 against the limits.
qsizetype characterCount(const QString& text) {
    return text.toUcs4().size();
}

} // namespace

// The IDs of the rows in board order without Unsorted. This is the order sent to the backend and
// the one undoRowChange compares with.
QStringList AppModel::rowOrder() const {
    QStringList order;
    for (const PlotboardRow& row : m_rows) {
        if (!row.isUnsorted())
            order << row.id;
    }
    return order;
}

// Returns the text of the first problem found, or an empty string when the edit may go ahead. The
// tests run from the title's own faults to the description and last to a clash with other rows.
QString AppModel::rowEditProblem(const QString& sectionID, const QString& title,
                                 const QString& description) const {
    using Reason = BoardEditError::Reason;
    const QString trimmed = title.trimmed();
    std::optional<Reason> problem;
    if (trimmed.isEmpty())
        problem = Reason::titleEmpty;
    else if (characterCount(trimmed) > BoardEditError::maxTitleLength)
        problem = Reason::titleTooLong;
    else if (characterCount(description.trimmed()) > BoardEditError::maxDescriptionLength)
        problem = Reason::descriptionTooLong;
    else if (std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const PlotboardRow& row) {
                 // The edited row is left out of the comparison, so changing only the case of its
                 // own title, "news" to "News", is allowed. Against other rows those two count as
                 // the same title.
                 return !row.isUnsorted() && row.id != sectionID &&
                        row.title.compare(trimmed, Qt::CaseInsensitive) == 0;
             }))
        problem = Reason::titleTaken;
    return problem ? BoardEditError(*problem).text() : QString();
}

void AppModel::addRow(const QString& title) {
    if (!m_service || m_isChangingRows)
        return;
    if (const QString problem = rowEditProblem({}, title); !problem.isEmpty()) {
        setStatus(QStringLiteral("Couldn’t add row: %1").arg(problem), true);
        return;
    }
    setStatus(QStringLiteral("Adding row…"), false);
    UndoStep step;
    step.kind = UndoStep::Kind::rowAdded;
    step.title = title.trimmed();
    // The new row has no ID yet. The string this task yields becomes both the selection and the
    // step's toSectionID in runRowChange.
    runRowChange(m_service->addRow(title.trimmed(), rowOrder()), QStringLiteral("Row added."),
                 QStringLiteral("Couldn’t add row: %1"), {}, step);
}

void AppModel::updateRow(const QString& sectionID, const QString& title,
                         const QString& description) {
    if (!m_service || m_isChangingRows || sectionID == PlotboardRow::unsortedID)
        return;
    if (const QString problem = rowEditProblem(sectionID, title, description); !problem.isEmpty()) {
        setStatus(QStringLiteral("Couldn’t save row: %1").arg(problem), true);
        return;
    }
    setStatus(QStringLiteral("Saving row…"), false);
    UndoStep step;
    step.kind = UndoStep::Kind::rowEdited;
    step.toSectionID = sectionID;
    // The trimmed texts are recorded because they are what is sent; undoRowChange later compares
    // them with the row to see whether it is still as this edit left it.
    step.title = title.trimmed();
    step.description = description.trimmed();
    for (const PlotboardRow& row : m_rows) {
        if (row.id == sectionID) {
            // The texts to restore are read from m_rows now, since the reload after the save
            // replaces them.
            step.previousTitle = row.title;
            step.previousDescription = row.description;
        }
    }
    runRowChange(thenSelect(m_service->updateRow(sectionID, title.trimmed(), description.trimmed()),
                            sectionID),
                 QStringLiteral("Row saved."), QStringLiteral("Couldn’t save row: %1"), {}, step);
}

// Moves a row by offset places among the sorted rows, negative towards the front. In A, B, C,
// moving C by -2 gives from 2 and to 0, so the order becomes C, A, B. A target beyond either end
// is ignored.
void AppModel::moveRow(const QString& sectionID, int offset) {
    if (!m_service || m_isChangingRows || offset == 0)
        return;
    const QStringList order = rowOrder();
    const qsizetype from = order.indexOf(sectionID);
    const qsizetype to = from + offset;
    // An unknown ID, or Unsorted, gives from -1. Testing to alone would not catch that: with
    // offset 1 it would be 0, a valid place.
    if (from < 0 || to < 0 || to >= order.size())
        return;
    QStringList moved = order;
    moved.move(from, to);

    // Shown at once; put back if the backend refuses.
    QList<PlotboardRow> previous = m_rows;
    QList<PlotboardRow> rows = m_rows;
    rows.move(from, to); // Unsorted is last, so the rows before it keep their indexes
    ++m_gridPlacementRevision;
    setRows(rows);
    setStatus(QStringLiteral("Moving row…"), false);
    UndoStep step;
    step.kind = UndoStep::Kind::rowsOrdered;
    step.toSectionID = sectionID;
    // Both orders are kept: undo sends previousOrder, but only while the board still shows this
    // one.
    step.order = moved;
    step.previousOrder = order;
    runRowChange(thenSelect(m_service->orderRows(moved), sectionID), QStringLiteral("Row moved."),
                 QStringLiteral("Couldn’t move row: %1"), std::move(previous), step);
}

// Removes a row but not its posts. The snapshot is taken before the request because the reload
// will show the row gone and its posts elsewhere.
void AppModel::removeRow(const QString& sectionID) {
    if (!m_service || m_isChangingRows || sectionID == PlotboardRow::unsortedID)
        return;
    setStatus(QStringLiteral("Removing row…"), false);
    // What Undo needs to put it back: its texts, its posts in their order, and the rows' order.
    UndoStep step;
    step.kind = UndoStep::Kind::rowRemoved;
    step.toSectionID = sectionID;
    step.previousOrder = rowOrder();
    for (const PlotboardRow& row : std::as_const(m_rows)) {
        if (row.id != sectionID)
            continue;
        step.previousTitle = row.title;
        step.previousDescription = row.description;
        for (const PlotboardPost& post : row.posts)
            step.postIDs.append(post.id);
    }
    runRowChange(thenSelectNothing(m_service->removeRow(sectionID)),
                 QStringLiteral("Row removed. Its posts are in Unsorted."),
                 QStringLiteral("Couldn’t remove row: %1"), {}, step);
}

void AppModel::setChangingRows(bool changing) {
    if (m_isChangingRows == changing)
        return;
    m_isChangingRows = changing;
    emit isChangingRowsChanged();
}

// The common path of row changes: wait for the backend, put the old rows back on failure, reload,
// then record the undo step and report. The change's result is the row to select, or empty for
// none. The failed text must hold a %1 for the error's description.
QCoro::Task<> AppModel::runRowChange(QCoro::Task<QString> change, QString done, QString failed,
                                     QList<PlotboardRow> previous, std::optional<UndoStep> step) {
    const QPointer<AppModel> self(this);
    // A QCoro task runs at once up to its first suspension, so the flag is already up when the
    // caller gets control back and a second row edit is turned away.
    setChangingRows(true);
    QString selected;
    std::exception_ptr failure;
    try {
        selected = co_await std::move(change);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // An empty previous means the caller changed nothing on screen, so there is nothing to put
    // back.
    if (failure && !previous.isEmpty()) {
        ++m_gridPlacementRevision;
        setRows(previous);
    }
    co_await loadPosts(false, false);
    if (!self)
        co_return;
    // The flag drops only after the reload, so the next edit builds its order and undo texts from
    // the reloaded rows.
    setChangingRows(false);
    if (failure) {
        setStatus(failed.arg(localizedDescription(failure)), true);
        co_return;
    }
    // This is now the change Undo takes back (an undo itself leaves nothing to take back).
    if (step && step->kind == UndoStep::Kind::rowAdded)
        step->toSectionID = selected;
    // Reached only on success. A failed change returns above and leaves the earlier step in place;
    // a call without a step clears it.
    m_undo = std::move(step);
    showNotice({}, false);
    if (!selected.isEmpty())
        selectSection(selected);
    setStatus(done, false);
    emit rowChanged(selected);
}

// Undoes a row change by sending the opposite one through runRowChange. The kinds that could
// overwrite newer work first check that the board still looks as the change left it. Each passes
// no step, so an undo can't itself be undone.
void AppModel::undoRowChange(const UndoStep& step) {
    using Kind = UndoStep::Kind;
    // This points into m_rows, so it is good only until the rows are replaced; it is used only in
    // the checks, before a change starts.
    const PlotboardRow* row = nullptr;
    for (const PlotboardRow& candidate : m_rows)
        if (candidate.id == step.toSectionID)
            row = &candidate;
    const QString changed = QStringLiteral("Can’t undo: that row has changed since.");
    const QString failed = QStringLiteral("Couldn’t undo: %1");
    switch (step.kind) {
    case Kind::rowAdded:
        // Only while it is still the empty row this copy made.
        if (!row || !row->posts.isEmpty() || row->title != step.title) {
            setStatus(changed, true);
            return;
        }
        setStatus(QStringLiteral("Removing row…"), false);
        runRowChange(thenSelectNothing(m_service->removeRow(step.toSectionID)),
                     QStringLiteral("Row taken back."), failed, {}, std::nullopt);
        return;
    case Kind::rowEdited:
        // Both texts must match, otherwise restoring the old ones would wipe out a later edit.
        if (!row || row->title != step.title || row->description != step.description) {
            setStatus(changed, true);
            return;
        }
        setStatus(QStringLiteral("Saving row…"), false);
        runRowChange(thenSelect(m_service->updateRow(step.toSectionID, step.previousTitle,
                                                     step.previousDescription),
                                step.toSectionID),
                     QStringLiteral("Row change taken back."), failed, {}, std::nullopt);
        return;
    case Kind::rowsOrdered:
        // The whole order has to match. If A, B became B, A and a row C was added since, the lists
        // differ and undo stops; previousOrder wouldn't name C.
        if (rowOrder() != step.order) {
            setStatus(QStringLiteral("Can’t undo: the rows have been reordered since."), true);
            return;
        }
        setStatus(QStringLiteral("Moving row…"), false);
        runRowChange(thenSelect(m_service->orderRows(step.previousOrder), step.toSectionID),
                     QStringLiteral("Row move taken back."), failed, {}, std::nullopt);
        return;
    case Kind::rowRemoved:
        // Back with those of its posts still in Unsorted; the backend refuses when a row has its
        // label again.
        setStatus(QStringLiteral("Putting the row back…"), false);
        // The row is expected to be missing here, so its pointer isn't tested; everything needed
        // comes from the step's snapshot.
        runRowChange(thenSelectRow(m_service->restoreRow(step.toSectionID, step.previousTitle,
                                                         step.previousDescription, step.postIDs,
                                                         step.previousOrder),
                                   step.toSectionID),
                     QStringLiteral("Row put back."), failed, {}, std::nullopt);
        return;
    // Post removals and moves don't get this far: undo handles them itself.
    default:
        return;
    }
}
