#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// The text of one article: its summary when one exists, and the full text.
struct ArticleText {
    std::optional<QString> summary;
    QString bodyText;

    // Members "summary" (optional, may be null) and "body_text" (required). Throws DecodingError.
    static ArticleText fromJson(const QJsonValue& json);

    friend bool operator==(const ArticleText&, const ArticleText&) = default;
};
