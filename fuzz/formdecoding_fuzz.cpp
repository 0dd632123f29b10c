#include "fuzzinput.h"
#include "urlencoding.h"

#include <QUrl>

// The ingestion endpoint's form decoding: a body decodes or is refused, and a body made of the
// decoded form, encoded again, decodes to the same form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<UrlEncoding::Form> form = UrlEncoding::decodeForm(fuzzBytes(data, size));
    UrlEncoding::decodeComponent(fuzzBytes(data, size), UrlEncoding::Escapes::lenient);
    if (!form)
        return 0;
    QByteArray again;
    for (const auto& [name, value] : *form) {
        if (!again.isEmpty())
            again += '&';
        again += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    if (UrlEncoding::decodeForm(again) != form)
        __builtin_trap();
    return 0;
}
