#include "fuzzinput.h"
#include "htmltokenizer.h"

// The HTML tokenizer reads any text to its end, and entity decoding takes any text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString html = QString::fromUtf8(fuzzBytes(data, size));
    HtmlTokenizer tokens(html);
    qsizetype count = 0;
    for (auto token = tokens.next(); token.kind != HtmlTokenizer::Kind::End;
         token = tokens.next()) {
        // Every token takes at least one character.
        if (++count > html.size())
            __builtin_trap();
    }
    HtmlTokenizer::decodeEntities(html);
    return 0;
}
