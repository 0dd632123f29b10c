// The rows of the board as the crew edits them in the grid: add, retitle and describe, move,
// remove. Each is one function call on the backend.
#include "appmodel.h"

#include "boardediterror.h"

#include <QPointer>

namespace {

QCoro::Task<QString> thenSelect(QCoro::Task<> change, QString sectionID) {
    co_await std::move(change);
    co_return sectionID;
}

QCoro::Task<QString> thenSelectNothing(QCoro::Task<int> change) {
    co_await std::move(change);
    co_return QString();
}

qsizetype characterCount(const QString& text) {
    return text.toUcs4().size();
}

} // namespace

QStringList AppModel::rowOrder() const {
    QStringList order;
    for (const PlotboardRow& row : m_rows) {
        if (!row.isUnsorted())
            order << row.id;
    }
    return order;
}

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
    runRowChange(m_service->addRow(title.trimmed(), rowOrder()), QStringLiteral("Row added."),
                 QStringLiteral("Couldn’t add row: %1"), {});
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
    runRowChange(thenSelect(m_service->updateRow(sectionID, title.trimmed(), description.trimmed()),
                            sectionID),
                 QStringLiteral("Row saved."), QStringLiteral("Couldn’t save row: %1"), {});
}

void AppModel::moveRow(const QString& sectionID, int offset) {
    if (!m_service || m_isChangingRows || offset == 0)
        return;
    const QStringList order = rowOrder();
    const qsizetype from = order.indexOf(sectionID);
    const qsizetype to = from + offset;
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
    runRowChange(thenSelect(m_service->orderRows(moved), sectionID), QStringLiteral("Row moved."),
                 QStringLiteral("Couldn’t move row: %1"), std::move(previous));
}

void AppModel::removeRow(const QString& sectionID) {
    if (!m_service || m_isChangingRows || sectionID == PlotboardRow::unsortedID)
        return;
    setStatus(QStringLiteral("Removing row…"), false);
    runRowChange(thenSelectNothing(m_service->removeRow(sectionID)),
                 QStringLiteral("Row removed. Its posts are in Unsorted."),
                 QStringLiteral("Couldn’t remove row: %1"), {});
}

void AppModel::setChangingRows(bool changing) {
    if (m_isChangingRows == changing)
        return;
    m_isChangingRows = changing;
    emit isChangingRowsChanged();
}

QCoro::Task<> AppModel::runRowChange(QCoro::Task<QString> change, QString done, QString failed,
                                     QList<PlotboardRow> previous) {
    const QPointer<AppModel> self(this);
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
    if (failure && !previous.isEmpty()) {
        ++m_gridPlacementRevision;
        setRows(previous);
    }
    co_await loadPosts(false, false);
    if (!self)
        co_return;
    setChangingRows(false);
    if (failure) {
        setStatus(failed.arg(localizedDescription(failure)), true);
        co_return;
    }
    if (!selected.isEmpty())
        selectSection(selected);
    setStatus(done, false);
    emit rowChanged(selected);
}
