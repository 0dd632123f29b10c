#include "boardanswers.h"
#include "decodingerror.h"
#include "embeddedcontent.h"

#include <QString>

#include <cmath>
#include <limits>
#include <memory>
#include <simdjson.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace BoardAnswers {

namespace {

using namespace simdjson;

[[noreturn]] void notJson(error_code error) {
    throw DecodingError(
        QStringLiteral("not valid JSON (%1).").arg(QLatin1String(error_message(error))));
}

template <typename T>
T checked(simdjson_result<T> result) {
    T value;
    if (const error_code error = std::move(result).get(value))
        notJson(error);
    return value;
}

// A value of the wrong JSON type is the member's fault; anything else is the document's.
void checkType(error_code error, std::string_view key, const char* expected) {
    if (error == INCORRECT_TYPE)
        throw DecodingError(QStringLiteral("“%1” is not %2.")
                                .arg(QString::fromUtf8(key.data(), qsizetype(key.size())),
                                     QLatin1String(expected)));
    if (error)
        notJson(error);
}

[[gnu::always_inline]] inline bool isNull(ondemand::value& value) {
    return checked(value.is_null());
}

[[gnu::always_inline]] inline std::string_view stringOf(ondemand::value& value,
                                                        std::string_view key) {
    std::string_view text;
    checkType(value.get_string().get(text), key, "a string");
    return text;
}

[[gnu::always_inline]] inline double numberOf(ondemand::value& value, std::string_view key) {
    double number = 0;
    checkType(value.get_double().get(number), key, "a number");
    return number;
}

// A whole number within 64 bits, written as an integer or as a number with a fraction of zero.
[[gnu::always_inline]] inline qint64 integerOf(ondemand::value& value, std::string_view key) {
    int64_t integer = 0;
    const error_code error = value.get_int64().get(integer);
    if (!error)
        return integer;
    if (error != INCORRECT_TYPE && error != NUMBER_OUT_OF_RANGE)
        notJson(error);
    double number = 0;
    checkType(value.get_double().get(number), key, "a 64-bit integer");
    // 2^63 itself is out of range; every double below it in magnitude is exact here.
    if (std::trunc(number) != number || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0)
        checkType(INCORRECT_TYPE, key, "a 64-bit integer");
    return qint64(number);
}

// Whether the value is JSON's null, judged by its first character where that is enough.
[[gnu::always_inline]] inline bool isNull(ondemand::value& value, std::string_view token) {
    return token.starts_with('n') && isNull(value);
}

// Whether two short texts are the same, without a library call: texts here are a few bytes.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Texts many posts share (their row, their hosts, their section, their type), made once per
// answer and found again by their JSON text, before any unescaping. Posts come ordered by row, so
// most are the same as the previous post's.
class SharedText {
public:
    // Indices into Posts::shared by JSON text; the views point into the answer, which lasts as
    // long as the decoding.
    using Known = std::unordered_map<std::string_view, qint32>;

    // The index of the value's text in `shared`, made there the first time; -1 for null.
    [[gnu::always_inline]] inline qint32 read(ondemand::value& value, std::string_view key,
                                              Known& known, QStringList& shared) {
        const std::string_view token = value.raw_json_token();
        // Most often the previous post's.
        if (m_last && matches(*m_last, token))
            return m_last->index;
        Slot& slot = m_slots[slotOf(token)];
        m_last = &slot;
        if (!matches(slot, token))
            slot = {true, token, indexOf(value, token, key, known, shared)};
        return slot.index;
    }

private:
    // The texts met lately, by a cheap mix of the token's length and last bytes: a board has a
    // few dozen rows and hosts, and hashing every post's row label showed in profiles.
    struct Slot {
        bool used = false;
        std::string_view token;
        qint32 index = -1;
    };
    static constexpr int slotBits = 8;

    static bool matches(const Slot& slot, std::string_view token) {
        return slot.used && token.size() == slot.token.size() &&
               sameBytes(token.data(), slot.token.data(), token.size());
    }

    static size_t slotOf(std::string_view token) {
        const size_t size = token.size();
        quint64 bits = size;
        for (size_t k = 0; k < std::min<size_t>(size, 8); ++k)
            bits = bits * 257 + static_cast<unsigned char>(token[size - 1 - k]);
        return size_t((bits * 0x9E3779B97F4A7C15ull) >> (64 - slotBits));
    }

    [[gnu::always_inline]] inline static qint32 indexOf(ondemand::value& value,
                                                        std::string_view token,
                                                        std::string_view key, Known& known,
                                                        QStringList& shared) {
        if (isNull(value, token))
            return -1;
        auto found = known.find(token);
        if (found == known.end()) {
            const std::string_view utf8 = stringOf(value, key);
            shared.append(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
            found = known.emplace(token, qint32(shared.size() - 1)).first;
        }
        return found->second;
    }

    std::unique_ptr<Slot[]> m_slots = std::make_unique<Slot[]>(size_t(1) << slotBits);
    const Slot* m_last = nullptr;
};

enum class Column { other, id, content, location, rowLabel, rowPosition, users, gridSection, type };

// Told apart by the first letter, then confirmed: one comparison a member, not one a column.
[[gnu::always_inline]] inline Column columnOf(const ondemand::raw_json_string& key) {
    // The key's text ends at its closing quote; the answer is padded, so reading on is safe.
    const char* raw = key.raw();
    const auto is = [raw](std::string_view name) {
        return raw[name.size()] == '"' && sameBytes(raw, name.data(), name.size());
    };
    switch (raw[0]) {
    case 'i':
        return is("id") ? Column::id : Column::other;
    case 'c':
        return is("content") ? Column::content : Column::other;
    case 'l':
        return is("location") ? Column::location : Column::other;
    case 'r':
        return is("row_label") ? Column::rowLabel
                               : (is("row_position") ? Column::rowPosition : Column::other);
    case 'u':
        return is("users") ? Column::users : Column::other;
    case 'g':
        return is("grid_section") ? Column::gridSection : Column::other;
    case 't':
        return is("type") ? Column::type : Column::other;
    default:
        return Column::other;
    }
}

} // namespace

bool isTextPost(const QString& type) {
    return type.compare(u"text", Qt::CaseInsensitive) == 0;
}

namespace {

// The text of a JSON string token, unescaped; for the few posts whose content is not read from
// its escaped form. The view lives until the parser's next parse.
std::string_view unescaped(dom::parser& parser, std::string_view token) {
    std::string_view text;
    const error_code error = parser.parse(token.data(), token.size(), true).get_string().get(text);
    if (error)
        notJson(error);
    return text;
}

// The content document by the rules of PostContent::decode: not JSON, not an object, or a known
// member that is neither a string nor null gives none; a member named twice counts as its last.
std::optional<PostContentView> parsedContent(dom::parser& parser, std::string_view text) {
    dom::object object;
    if (parser.parse(text.data(), text.size(), true).get_object().get(object))
        return std::nullopt;
    constexpr std::string_view keys[] = {"image-src", "tweet-link", "article-link", "text_content"};
    std::optional<dom::element> last[std::size(keys)];
    for (const dom::key_value_pair member : object)
        for (size_t i = 0; i < std::size(keys); ++i)
            if (member.key == keys[i])
                last[i] = member.value;
    QByteArrayView texts[std::size(keys)];
    for (size_t i = 0; i < std::size(keys); ++i) {
        if (!last[i] || last[i]->is_null())
            continue;
        std::string_view utf8;
        if (last[i]->get_string().get(utf8))
            return std::nullopt;
        // Not null even when empty: the member is there.
        texts[i] = QByteArrayView(utf8.data() ? utf8.data() : "", qsizetype(utf8.size()));
    }
    return PostContentView{texts[0], texts[1], texts[2], texts[3]};
}

class PostsDecoder {
public:
    // `padded`: where the answer's bytes are read from.
    PostsDecoder(Posts& posts, const char* padded)
        : m_posts(posts)
        , m_padded(padded) {}

    void decode(ondemand::object object) {
        PostRow& row = m_posts.rows.emplace_back();
        bool hasID = false;
        std::string_view content; // null data: no content
        // A broken document throws simdjson_error here, turned into DecodingError by the caller.
        for (ondemand::field field : object) {
            ondemand::value& value = field.value();
            switch (columnOf(field.key())) {
            case Column::id:
                row.id = integerOf(value, "id");
                hasID = true;
                break;
            case Column::content:
                content = contentToken(value);
                break;
            case Column::location:
                if (isNull(value, value.raw_json_token()))
                    row.location.reset();
                else
                    row.location = numberOf(value, "location");
                break;
            case Column::rowLabel:
                row.rowLabel = m_rowLabel.read(value, "row_label", m_known, m_posts.shared);
                break;
            case Column::rowPosition:
                if (isNull(value, value.raw_json_token()))
                    row.rowPosition.reset();
                else
                    row.rowPosition = integerOf(value, "row_position");
                break;
            case Column::users:
                row.users = m_users.read(value, "users", m_known, m_posts.shared);
                break;
            case Column::gridSection:
                row.gridSection =
                    m_gridSection.read(value, "grid_section", m_known, m_posts.shared);
                break;
            case Column::type:
                row.type = m_type.read(value, "type", m_known, m_posts.shared);
                break;
            case Column::other:
                // Skipped unread: checked after all rows, by a full parse (see decodePosts).
                m_sawOtherMembers = true;
                break;
            }
        }
        if (!hasID)
            throw DecodingError(QStringLiteral("“id” is missing."));
        if (!content.data())
            return;
        row.hasContent = true;
        if (isTextPost(row.type)) {
            const std::string_view text = unescaped(tokenParser(), content);
            row.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
            return;
        }
        std::optional<PostContentView> read = EmbeddedContent::read(content);
        if (!read)
            read = parsedContent(contentParser(), unescaped(tokenParser(), content));
        if (read)
            row.content = spansOf(*read);
    }

    bool sawOtherMembers() const { return m_sawOtherMembers; }

private:
    // The JSON text of a string content, still escaped; a view with null data for null.
    [[gnu::always_inline]] inline static std::string_view contentToken(ondemand::value& value) {
        const ondemand::json_type type = checked(value.type());
        if (type == ondemand::json_type::null) {
            if (!isNull(value))
                notJson(N_ATOM_ERROR);
            return {};
        }
        if (type != ondemand::json_type::string)
            checkType(INCORRECT_TYPE, "content", "a string");
        return value.raw_json_token();
    }

    TextSpan spanOf(QByteArrayView text) {
        if (text.isNull())
            return {};
        const qsizetype size = m_posts.answer.size();
        // Read where it stands in the answer, or unescaped elsewhere.
        const auto at = quintptr(text.data());
        const auto start = quintptr(m_padded);
        if (at >= start && at + quintptr(text.size()) <= start + quintptr(size))
            return {qint32(at - start), qint32(text.size())};
        const TextSpan span{qint32(size + m_posts.unescaped.size()), qint32(text.size())};
        m_posts.unescaped.append(text);
        return span;
    }

    ContentSpans spansOf(const PostContentView& content) {
        return {spanOf(content.imageSource), spanOf(content.tweetLink), spanOf(content.articleLink),
                spanOf(content.textContent)};
    }

    // Whether the type at `index` in the shared texts is "text", in any case; worked out once each.
    bool isTextPost(qint32 index) {
        if (index < 0)
            return false;
        if (size_t(index) >= m_textTypes.size())
            m_textTypes.resize(size_t(index) + 1, -1);
        signed char& known = m_textTypes[size_t(index)];
        if (known < 0)
            known = BoardAnswers::isTextPost(m_posts.shared.at(index)) ? 1 : 0;
        return known == 1;
    }

    Posts& m_posts;
    std::vector<signed char> m_textTypes;
    const char* m_padded;
    bool m_sawOtherMembers = false;
    SharedText::Known m_known;
    SharedText m_rowLabel;
    SharedText m_users;
    SharedText m_gridSection;
    SharedText m_type;
    // Kept by the thread between answers: fresh buffers would be faulted in anew each time.
    static dom::parser& tokenParser() {
        thread_local dom::parser parser;
        return parser;
    }
    static dom::parser& contentParser() {
        thread_local dom::parser parser;
        return parser;
    }
};

// Whether some row had members the board does not use.
bool decodeInto(ondemand::array& elements, const char* padded, Posts& posts) {
    // About as many rows as a board's posts answer holds per byte.
    posts.rows.reserve(posts.answer.size() / 200);
    PostsDecoder decoder(posts, padded);
    for (auto element : elements) {
        ondemand::object object;
        if (const error_code error = element.get_object().get(object)) {
            // Some other value is the row's fault; no value at all (a stray "]") the document's.
            ondemand::json_type type;
            if (error == INCORRECT_TYPE && element.type().get(type) == SUCCESS)
                throw DecodingError(QStringLiteral("expected a JSON object."));
            notJson(error == INCORRECT_TYPE ? TAPE_ERROR : error);
        }
        decoder.decode(object);
    }
    return decoder.sawOtherMembers();
}

} // namespace

SMSRow Posts::row(const PostRow& post) const {
    const auto text = [this](qint32 index) {
        return index < 0 ? std::nullopt : std::optional<QString>(shared.at(index));
    };
    std::optional<QString> content;
    if (post.hasContent)
        content = post.text;
    return {post.id,          std::move(content), post.location,          text(post.rowLabel),
            post.rowPosition, text(post.users),   text(post.gridSection), text(post.type)};
}

PostContentView Posts::content(const ContentSpans& spans) const {
    const auto view = [this](TextSpan span) {
        if (span.offset < 0)
            return QByteArrayView();
        if (span.offset < answer.size())
            return QByteArrayView(answer.constData() + span.offset, span.size);
        return QByteArrayView(unescaped.constData() + (span.offset - answer.size()), span.size);
    };
    return {view(spans.imageSource), view(spans.tweetLink), view(spans.articleLink),
            view(spans.textContent)};
}

Posts decodePosts(const QByteArray& json) {
    // Spans count in 32 bits, across the answer and what was unescaped from it (never longer).
    if (json.size() >= std::numeric_limits<qint32>::max() / 2)
        throw DecodingError(QStringLiteral("the answer is too large."));
    // Kept by the thread between answers, like the parsers' buffers.
    thread_local ondemand::parser parser;
    thread_local std::string padded;
    padded.assign(json.constData(), size_t(json.size()));
    padded.reserve(padded.size() + SIMDJSON_PADDING);
    ondemand::document document = checked(
        parser.iterate(padded_string_view(padded.data(), padded.size(), padded.capacity())));
    ondemand::array elements;
    if (const error_code error = document.get_array().get(elements)) {
        if (error == INCORRECT_TYPE)
            throw DecodingError(QStringLiteral("expected a JSON array."));
        notJson(error);
    }
    Posts posts;
    posts.answer = json;
    bool otherMembers = false;
    try {
        otherMembers = decodeInto(elements, padded.data(), posts);
    } catch (const simdjson_error& error) {
        notJson(error.error());
    }
    // Past the array only white space may follow.
    if (document.current_location().error() != OUT_OF_BOUNDS)
        notJson(TRAILING_CONTENT);
    // Members the board does not use were skipped unread. The board asks for its columns alone,
    // so this is rare: then the whole answer is parsed once more, so that a broken document is
    // refused whole, as it would be without them.
    if (otherMembers) {
        thread_local dom::parser checking;
        if (const error_code error = checking.parse(padded.data(), padded.size(), false).error())
            notJson(error);
    }
    return posts;
}

} // namespace BoardAnswers
