#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

// One post on the board: an X post, an article, an uploaded image or a plain-text post.
struct PlotboardPost {
    qint64 id = 0;
    std::optional<QUrl> imageURL;
    QUrl destinationURL;
    std::optional<QString> users;
    std::optional<QString> rowLabel;
    qint64 rowPosition = 0;
    double location = 0;
    std::optional<QString> gridSection;
    std::optional<QString> type;
    std::optional<QString> textContent;
    std::optional<QUuid> articleID;
    std::optional<QString> articleTitle;
    std::optional<QString> articleDescription;
    QStringList articleAuthors;

    qint64 identity() const { return id; }

    // Field by field; location compares numerically, so 0.0 equals -0.0.
    friend bool operator==(const PlotboardPost& a, const PlotboardPost& b);
};

size_t qHash(const PlotboardPost& post, size_t seed = 0);

template <>
struct std::hash<PlotboardPost> {
    size_t operator()(const PlotboardPost& post) const { return qHash(post, 0); }
};
