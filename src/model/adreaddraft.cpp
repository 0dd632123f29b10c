/*
 * Normalises typed fields into a draft, checks them and writes them as JSON. problem() judges the
 * fields as they stand, so a draft not made by fromTyped has its outer spaces counted too.
 */
#include "adreaddraft.h"

#include <QRegularExpression>

namespace {

// Characters as the backend counts them: code points.
qsizetype characterCount(const QString& text) {
    // An emoji outside the basic plane is two QChars but one code point, so size() would count it
    // twice.
    return text.toUcs4().size();
}

} // namespace

AdReadDraft AdReadDraft::fromTyped(const QString& company, const QString& content,
                                   const QString& color) {
    QString hex = color.trimmed();
    // " #2563eb " becomes "#2563EB"; text that is no colour is only trimmed, and problem() reports
    // it.
    if (isColor(hex))
        hex = hex.toUpper();
    return {company.trimmed(), content.trimmed(), hex};
}

bool AdReadDraft::isColor(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    // A final line break would match the pattern's end.
    return text.size() == 7 && pattern.match(text).hasMatch();
}

// The limits are inclusive: 80 characters pass, 81 do not. With `emptyCounts` off an empty field
// passes, but the colour is still checked.
std::optional<AdReadEditError::Reason> AdReadDraft::problem(bool emptyCounts) const {
    using Reason = AdReadEditError::Reason;
    if (company.isEmpty() && emptyCounts)
        return Reason::companyEmpty;
    if (characterCount(company) > maxCompanyLength)
        return Reason::companyTooLong;
    if (content.isEmpty() && emptyCounts)
        return Reason::contentEmpty;
    if (characterCount(content) > maxContentLength)
        return Reason::contentTooLong;
    if (!isColor(color))
        return Reason::colorInvalid;
    return std::nullopt;
}

QJsonObject AdReadDraft::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("company"), company);
    object.insert(QStringLiteral("content"), content);
    object.insert(QStringLiteral("color"), color);
    return object;
}
