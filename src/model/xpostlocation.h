#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Recognises the page of one X post and reduces it to the post's canonical address.
namespace XPostLocation {

inline const QString host = QStringLiteral("x.com");

// https://x.com/i/status/{id} for an X post page (user, i/status or i/web/status form, with an
// optional photo or video segment, query and fragment dropped); absent for anything else.
std::optional<QUrl> canonicalURL(const QUrl& url);

} // namespace XPostLocation
