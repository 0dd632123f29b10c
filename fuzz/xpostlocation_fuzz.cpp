#include "fuzzinput.h"
#include "xpostlocation.h"

// Any link, read as the app reads a pasted or browser link: a canonical address, when there is
// one, is itself canonical.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    for (const QUrl::ParsingMode mode : {QUrl::TolerantMode, QUrl::StrictMode}) {
        const std::optional<QUrl> canonical = XPostLocation::canonicalURL(QUrl(text, mode));
        if (canonical && XPostLocation::canonicalURL(*canonical) != canonical)
            __builtin_trap();
    }
    return 0;
}
