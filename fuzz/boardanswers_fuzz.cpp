#include "boardanswers.h"
#include "decodingerror.h"
#include "embeddedcontent.h"
#include "fuzzinput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <simdjson.h>

// The board's posts answer: decoding succeeds or throws DecodingError. The bytes are also taken as
// a post's content document, placed in an answer: what the decoding reads from it (straight from
// its escaped form, or by a full parse) must be what reading the column's text gives.
namespace {

std::optional<QString> text(QByteArrayView utf8) {
    return utf8.isNull() ? std::nullopt : std::optional<QString>(QString::fromUtf8(utf8));
}

bool same(const PostContentView& read, const PostContent& expected) {
    return text(read.imageSource) == expected.imageSource &&
           text(read.tweetLink) == expected.tweetLink &&
           text(read.articleLink) == expected.articleLink &&
           text(read.textContent) == expected.textContent;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    EmbeddedContent::read(std::string_view(bytes.constData(), size_t(bytes.size())));
    try {
        BoardAnswers::decodePosts(bytes);
    } catch (const DecodingError&) {
    }

    const QString document = QString::fromUtf8(bytes);
    // The two JSON readers differ only where JSON is broken (Qt's lets raw control characters,
    // unknown escapes and lone surrogates through): compared on documents that are JSON.
    simdjson::dom::parser parser;
    if (document.toUtf8() != bytes || document.contains(QLatin1String("\\u")) ||
        parser.parse(bytes.constData(), size_t(bytes.size()), true).error())
        return 0;
    const QJsonObject row{{"id", 1}, {"content", document}, {"type", "tweet"}};
    const QByteArray answer = QJsonDocument(QJsonArray{row}).toJson(QJsonDocument::Compact);
    const BoardAnswers::Posts posts = BoardAnswers::decodePosts(answer);
    const std::optional<PostContent> expected = PostContent::decode(document);
    const std::optional<BoardAnswers::ContentSpans>& read = posts.rows.at(0).content;
    if (read.has_value() != expected.has_value() ||
        (expected && !same(posts.content(*read), *expected)))
        __builtin_trap();
    return 0;
}
