#include "fuzzinput.h"
#include "httprequestparser.h"

// A connection's bytes framed into requests: the first byte sets how the rest arrives (in pieces
// of that many bytes), and the requests must be the same as when the bytes arrive at once, each
// within the limits.
namespace {

struct Framed {
    QList<HttpRequest> requests;
    std::optional<int> failure;
};

Framed frame(QByteArrayView bytes, qsizetype piece) {
    const HttpRequestParser::Limits limits{4096, 4096};
    HttpRequestParser parser(limits);
    Framed framed;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        parser.append(bytes.sliced(at, std::min(piece, bytes.size() - at)));
        while (std::optional<HttpRequest> request = parser.next()) {
            if (request->body.size() > limits.maxBodyBytes)
                __builtin_trap();
            framed.requests << *request;
        }
        if (parser.bufferedBytes() > limits.maxHeaderBytes + limits.maxBodyBytes + piece + 1024)
            __builtin_trap();
    }
    if (parser.failure())
        framed.failure = parser.failure()->status;
    return framed;
}

bool same(const HttpRequest& a, const HttpRequest& b) {
    return a.method == b.method && a.path == b.path && a.rawQuery == b.rawQuery &&
           a.headers == b.headers && a.body == b.body && a.keepAlive == b.keepAlive;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const Framed whole = frame(bytes, bytes.size() + 1);
    const Framed pieces = frame(bytes, 1 + data[0] % 64);
    if (whole.failure != pieces.failure || whole.requests.size() != pieces.requests.size())
        __builtin_trap();
    for (qsizetype i = 0; i < whole.requests.size(); ++i) {
        if (!same(whole.requests[i], pieces.requests[i]))
            __builtin_trap();
    }
    return 0;
}
