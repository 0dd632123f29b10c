#include "fuzzinput.h"
#include "pagemetadata.h"

#include <algorithm>

// A fetched page as hydration reads it: the first line is the Content-Type header, the rest the
// page. Whatever it holds, what is kept stays within the limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    const qsizetype newline = bytes.indexOf('\n');
    const QByteArray contentType = newline < 0 ? QByteArray() : bytes.left(newline);
    const PageMetadata metadata = PageMetadata::fromHtml(
        newline < 0 ? bytes : bytes.mid(newline + 1),
        QUrl(QStringLiteral("https://news.example.com/a/story.html")), contentType);
    const bool within =
        metadata.title.size() <= PageMetadata::maxTitleLength &&
        metadata.description.size() <= PageMetadata::maxDescriptionLength &&
        metadata.authors.size() <= PageMetadata::maxAuthors &&
        std::all_of(metadata.authors.cbegin(), metadata.authors.cend(),
                    [](const QString& a) { return a.size() <= PageMetadata::maxAuthorLength; }) &&
        metadata.bodyText.size() <= PageMetadata::maxBodyTextLength &&
        metadata.imageURL.toEncoded().size() <= PageMetadata::maxAddressLength &&
        metadata.canonicalURL.toEncoded().size() <= PageMetadata::maxAddressLength;
    if (!within)
        __builtin_trap();
    return 0;
}
