/*
 * Finds the row that already holds a link by reducing both sides to a comparable key. An X post is
 * compared by canonical address and other links by article key, and the first match in board order
 * wins.
 */
#include "duplicatelink.h"

#include "boardassembly.h"
#include "xpostlocation.h"

#include <QUrl>

namespace DuplicateLink {

std::optional<PlotboardRow> rowHolding(const QList<PlotboardRow>& rows, const QString& linkText) {
    const QString trimmed = linkText.trimmed();
    const QUrl link(trimmed);
    if (trimmed.isEmpty() || !link.isValid() || link.host().isEmpty())
        return std::nullopt;
    const std::optional<QUrl> xPost = XPostLocation::canonicalURL(link);
    const QString key = BoardAssembly::articleURLKey(trimmed);
    for (const PlotboardRow& row : rows) {
        for (const PlotboardPost& post : row.posts) {
            // For an X link, a post without a canonical X address gives an empty optional and so
            // cannot match.
            const bool same =
                xPost ? XPostLocation::canonicalURL(post.destinationURL) == xPost
                      : BoardAssembly::articleURLKey(post.destinationURL.toString()) == key;
            if (same)
                return row;
        }
    }
    return std::nullopt;
}

} // namespace DuplicateLink
