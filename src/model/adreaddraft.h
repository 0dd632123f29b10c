#pragma once

#include "adreadediterror.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A sponsor read as the editor sends it: company and text trimmed, the colour "#RRGGBB" in
// upper case. The backend keeps the same limits, whoever writes.
struct AdReadDraft {
    static constexpr int maxCompanyLength = 80;
    static constexpr int maxContentLength = 2000;

    QString company;
    QString content;
    QString color;

    // The fields as typed: trimmed, the colour's digits upper-cased when it is one.
    static AdReadDraft fromTyped(const QString& company, const QString& content,
                                 const QString& color);
    // The first rule the draft breaks, in the order of the fields; an empty company or text
    // only when `emptyCounts`.
    std::optional<AdReadEditError::Reason> problem(bool emptyCounts = true) const;
    static bool isColor(const QString& text);
    // The columns written: company, content and color.
    QJsonObject toJson() const;
};
