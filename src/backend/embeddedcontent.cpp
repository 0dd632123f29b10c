#include "embeddedcontent.h"

#include <cstring>
#include <iterator>

namespace EmbeddedContent {

namespace {

// The known members, in the order of PostContentView's.
constexpr std::string_view known[] = {"image-src", "tweet-link", "article-link", "text_content"};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the escaped quotes around a text free of backslashes, from `at`; moves past them.
[[gnu::always_inline]] inline std::optional<std::string_view> quoted(const char*& at,
                                                                     const char* end) {
    if (end - at < 4 || at[0] != '\\' || at[1] != '"')
        return std::nullopt;
    const char* start = at + 2;
    const auto* close = static_cast<const char*>(std::memchr(start, '\\', size_t(end - start)));
    if (!close || end - close < 2 || close[1] != '"')
        return std::nullopt;
    at = close + 2;
    return std::string_view(start, size_t(close - start));
}

// A known member's escaped name at `at`, matched in place; moves past it.
[[gnu::always_inline]] inline std::optional<size_t> knownAt(const char*& at, const char* end) {
    for (size_t i = 0; i < std::size(known); ++i) {
        const std::string_view name = known[i];
        if (size_t(end - at) < name.size() + 4 || at[0] != '\\' || at[1] != '"' ||
            std::memcmp(at + 2, name.data(), name.size()) != 0 || at[name.size() + 2] != '\\' ||
            at[name.size() + 3] != '"')
            continue;
        at += name.size() + 4;
        return i;
    }
    return std::nullopt;
}

} // namespace

std::optional<PostContentView> read(std::string_view token) {
    const char* at = token.data();
    const char* const end = at + token.size();
    if (token.size() < 4 || at[0] != '"' || at[1] != '{')
        return std::nullopt;
    at += 2;
    // Plain arrays until the end: copying optionals field by field stalls on every member.
    std::string_view texts[std::size(known)] = {};
    bool named[std::size(known)] = {};
    if (*at != '}') {
        for (;;) {
            // The member's index among the known ones, or none for another member.
            std::optional<size_t> member = knownAt(at, end);
            if (!member && !quoted(at, end))
                return std::nullopt;
            if (at == end || *at != ':')
                return std::nullopt;
            ++at;
            std::string_view value; // null data for null
            if (end - at >= 4 && std::string_view(at, 4) == "null") {
                at += 4;
            } else {
                const std::optional<std::string_view> text = quoted(at, end);
                if (!text)
                    return std::nullopt;
                value = *text;
            }
            if (member) {
                if (named[*member])
                    return std::nullopt;
                named[*member] = true;
                texts[*member] = value;
            }
            if (at == end || *at != ',')
                break;
            ++at;
        }
    }
    if (end - at < 2 || at[0] != '}' || at[1] != '"')
        return std::nullopt;
    for (at += 2; at < end; ++at)
        if (!isSpace(*at))
            return std::nullopt;
    const auto view = [](std::string_view text) {
        return QByteArrayView(text.data(), qsizetype(text.size()));
    };
    return PostContentView{view(texts[0]), view(texts[1]), view(texts[2]), view(texts[3])};
}

} // namespace EmbeddedContent
