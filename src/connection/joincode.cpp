/*
 * Turns a board's address and key into one link and reads such text back. Both accepted forms, the
 * link and the two bare words, go through the same address and key checks, so a parsed code has
 * the same guarantees either way. Reading gives either a complete code or none, and the message
 * for the person is chosen by running the same parser again.
 */
#include "joincode.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

namespace {

constexpr qsizetype longestCode = 4096;

// Spaces, control characters and non-ASCII fail the range test, which runs from 0x21 to 0x7e; an
// empty key is refused first because all_of is true for an empty range.
bool isKey(const QString& key) {
    if (key.isEmpty() || key.size() > 1024)
        return false;
    return std::all_of(key.cbegin(), key.cend(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

std::optional<QUrl> serverAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QUrl address = url.adjusted(QUrl::StripTrailingSlash);
    // The board's address is its root: "https://host/" and "https://host" are one.
    if (address.path() == u"/")
        address.setPath({});
    return address;
}

} // namespace

QString JoinCode::toText() const {
    // The key is encoded in full, so an & or = inside it cannot split the query when fromText
    // reads it back.
    return QStringLiteral("plotboard:join?url=") +
           QString::fromLatin1(QUrl::toPercentEncoding(url.toString(QUrl::FullyEncoded), "/:")) +
           QStringLiteral("&key=") + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

std::optional<JoinCode> JoinCode::fromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > longestCode)
        return std::nullopt;
    if (trimmed.startsWith(QStringLiteral("plotboard:"), Qt::CaseInsensitive)) {
        const QUrl link(trimmed, QUrl::StrictMode);
        if (!link.isValid() || link.scheme() != u"plotboard" || link.path() != u"join")
            return std::nullopt;
        const QUrlQuery query(link);
        const QString address = query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
        const QString key = query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
        const auto url = serverAddress(address);
        // Exactly two items are allowed, so a link with a repeated or additional parameter is
        // refused.
        if (!url || !isKey(key) || query.queryItems().size() != 2)
            return std::nullopt;
        return JoinCode{*url, key};
    }
    const QStringList words = trimmed.split(QRegularExpression(QStringLiteral("\\s+")));
    if (words.size() != 2)
        return std::nullopt;
    const auto url = serverAddress(words.first());
    if (!url || !isKey(words.last()))
        return std::nullopt;
    return JoinCode{*url, words.last()};
}

QString JoinCode::problemWith(const QString& text) {
    if (text.trimmed().isEmpty())
        return QStringLiteral("Paste the join code your colleague gave you.");
    if (fromText(text))
        return {};
    return QStringLiteral("That isn’t a join code. It starts with “plotboard:join?”, or is an "
                          "address and a key.");
}
