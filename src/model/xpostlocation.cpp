/*
 * Checks scheme, host and the rest of the authority, then matches the path and builds a fresh
 * address from the post's number alone, so different addresses of one post come out equal.
 */
#include "xpostlocation.h"

#include <QRegularExpression>

namespace XPostLocation {

std::optional<QUrl> canonicalURL(const QUrl& url) {
    if (url.scheme().toLower() != u"https")
        return std::nullopt;
    const QString urlHost = url.host().toLower();
    if (urlHost != host && urlHost != QStringLiteral("www.") + host)
        return std::nullopt;
    // port() is -1 only when no port is written, so even an explicit 443 is refused.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1)
        return std::nullopt;

    // "/abc/status/123/photo/2" captures 123 and becomes "/i/status/123"; a user name of 16
    // characters does not match.
    static const QRegularExpression statusPath(
        QStringLiteral("^/(?:[A-Za-z0-9_]{1,15}/status|i/status|i/web/status)/([0-9]+)"
                       "(?:/(?:photo|video)/[0-9]+)?/?$"));
    const QRegularExpressionMatch match = statusPath.match(url.path(QUrl::FullyDecoded));
    if (!match.hasMatch())
        return std::nullopt;

    QUrl canonical;
    canonical.setScheme(QStringLiteral("https"));
    canonical.setHost(host);
    canonical.setPath(QStringLiteral("/i/status/") + match.captured(1));
    return canonical;
}

} // namespace XPostLocation
