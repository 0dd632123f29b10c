#pragma once

#include <QString>

#include <optional>

// The JSON document in a post's content column, written by the ingestion endpoint.
struct PostContent {
    std::optional<QString> imageSource; // "image-src"
    std::optional<QString> tweetLink;   // "tweet-link"
    std::optional<QString> articleLink; // "article-link"
    std::optional<QString> textContent; // "text_content"

    // Absent when the text is not a JSON object of that shape (a member of the wrong type).
    static std::optional<PostContent> decode(const QString& content);

    // The post's own link: the X link if present, else the article link.
    std::optional<QString> link() const { return tweetLink ? tweetLink : articleLink; }
};
