#pragma once

#include "postcontent.h"

#include <optional>
#include <string_view>

// A post's content document as it stands in the posts answer: a JSON string whose text is the
// document, every quote inside it escaped. Nearly every post's document is an object of string
// or null members written without spaces or escapes inside its texts; that shape is read straight
// from the escaped bytes, with no unescaping and no second parse. Anything else is not read here
// (none), and must go through a full parse.
namespace EmbeddedContent {

// `token`: the string's JSON text, from its opening quote; what follows the closing quote may only
// be white space. The views point into `token`. A member named twice, or a known member that is
// neither a string nor null, also gives none: the full parse decides those.
std::optional<PostContentView> read(std::string_view token);

} // namespace EmbeddedContent
