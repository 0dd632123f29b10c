#pragma once

#include "plotboardrow.h"

#include <QString>

#include <optional>

// Whether a link is on the board already: the same X post (by its canonical address) or the same
// article or page (by the address key the board joins articles with).
namespace DuplicateLink {

// The first row holding a post with that link; none for a new link or text that is no link.
std::optional<PlotboardRow> rowHolding(const QList<PlotboardRow>& rows, const QString& linkText);

} // namespace DuplicateLink
