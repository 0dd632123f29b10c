// Ending today's show: one step on the backend archives the whole board under the show's name
// and leaves its rows, empty, for the next one.
#include "appmodel.h"
#include "boardediterror.h"

#include <QLocale>

namespace {

QCoro::Task<QString> thenSelectNothing(QCoro::Task<QString> change) {
    co_await std::move(change);
    co_return QString();
}

} // namespace

QString AppModel::defaultShowName() const {
    const QDate today = m_clock->now().toLocalTime().date();
    return QStringLiteral("Show of ") + QLocale::c().toString(today, QStringLiteral("d MMM yyyy"));
}

QString AppModel::showNameProblem(const QString& name) const {
    using Reason = BoardEditError::Reason;
    const QString trimmed = name.trimmed();
    std::optional<Reason> problem;
    if (trimmed.isEmpty())
        problem = Reason::showNameEmpty;
    else if (trimmed.toUcs4().size() > BoardEditError::maxTitleLength)
        problem = Reason::showNameTooLong;
    else if (trimmed.startsWith(QStringLiteral("__")))
        problem = Reason::showNameReserved;
    else if (totalPostCount() == 0)
        problem = Reason::showEmpty;
    return problem ? BoardEditError(*problem).text() : QString();
}

void AppModel::endShow(const QString& name) {
    if (!m_service || m_isChangingRows)
        return;
    const QString failed = QStringLiteral("Couldn’t end the show: %1");
    if (const QString problem = showNameProblem(name); !problem.isEmpty()) {
        setStatus(failed.arg(problem), true);
        return;
    }
    const QString trimmed = name.trimmed();
    setStatus(QStringLiteral("Ending the show…"), false);
    // Nothing to take back: the show is history now.
    runRowChange(thenSelectNothing(m_service->endShow(trimmed, rowOrder())),
                 QStringLiteral("“%1” ended. The board is ready for the next show.").arg(trimmed),
                 failed, {}, std::nullopt);
}
