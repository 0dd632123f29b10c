/*
 * Remembers the last link it refused, so that repeating the same trimmed link passes. Passing
 * clears that memory, so a later try of a link still on the board is warned about again.
 */
#include "duplicatelinkguard.h"

#include "appmodel.h"
#include "duplicatelink.h"

bool DuplicateLinkGuard::allows(const QString& linkText) {
    const QString link = linkText.trimmed();
    const auto row = m_model ? DuplicateLink::rowHolding(m_model->rows(), link) : std::nullopt;
    if (!row || link == m_warnedLink) {
        reset();
        return true;
    }
    m_warnedLink = link;
    setNotice(QStringLiteral("Already on the board in %1.").arg(row->title));
    return false;
}

void DuplicateLinkGuard::reset() {
    m_warnedLink.clear();
    setNotice(QString());
}

void DuplicateLinkGuard::setNotice(const QString& notice) {
    if (m_notice == notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}
