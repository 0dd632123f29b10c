#pragma once

#include <QByteArrayView>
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

// The same members as UTF-8, viewing bytes kept by whoever made it. A null view stands for a
// member that is absent or null; an empty text is an empty view that is not null. (Plain views
// rather than optionals: a board's worth of them is made and copied in a tight loop.)
struct PostContentView {
    QByteArrayView imageSource;
    QByteArrayView tweetLink;
    QByteArrayView articleLink;
    QByteArrayView textContent;
};
