#include "devtoolsmessages.h"
#include "fuzzinput.h"

// What the browser's DevTools endpoint sends: a target list and command answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    DevToolsBrowser::firstPage(bytes);
    if (const auto answer = DevToolsBrowser::answerTo(QString::fromUtf8(bytes), 1))
        DevToolsBrowser::commandError(*answer);
    return 0;
}
