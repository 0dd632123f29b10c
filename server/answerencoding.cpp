/*
 * Turns a finished 200 answer to a GET into what goes on the wire; other answers pass through
 * untouched. The body is tagged first, then the client's If-None-Match is checked against that
 * tag, and a body is compressed only when no match ended the work with an empty 304. The order
 * matters, because the tag has to describe the plain bytes. Compressed forms are kept in one cache
 * shared by all calls and looked up by tag.
 */
#include "answerencoding.h"

#include "compressedanswers.h"

#include <QCryptographicHash>

#include <stdexcept>
#include <zlib.h>

namespace AnswerEncoding {

QByteArray entityTag(const QByteArray& body) {
    return "W/\"" + QCryptographicHash::hash(body, QCryptographicHash::Blake2b_160).toHex() + '"';
}

bool matches(const QByteArray& ifNoneMatch, const QByteArray& tag) {
    // Compared weakly: with or without the W/ prefix, a tag names the same bytes.
    const auto opaque = [](QByteArray t) {
        t = t.trimmed();
        return t.startsWith("W/") ? t.mid(2) : t;
    };
    const QByteArray wanted = opaque(tag);
    for (const QByteArray& candidate : ifNoneMatch.split(',')) {
        const QByteArray trimmed = candidate.trimmed();
        // An empty header value splits into one empty item, which must not count as a tag.
        if (trimmed == "*" || (!trimmed.isEmpty() && opaque(trimmed) == wanted))
            return true;
    }
    return false;
}

bool acceptsGzip(const QByteArray& acceptEncoding) {
    for (const QByteArray& item : acceptEncoding.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        if (parts.first().trimmed().toLower() != "gzip")
            continue;
        // The first gzip entry decides: "gzip;q=0.5" accepts, while "gzip;q=0" or an unreadable q
        // refuses.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed().toLower();
            if (parameter.startsWith("q=")) {
                bool ok = false;
                const double q = parameter.mid(2).toDouble(&ok);
                if (!ok || q <= 0)
                    return false;
            }
        }
        return true;
    }
    return false;
}

QByteArray gzip(const QByteArray& bytes) {
    z_stream stream{};
    // 16 + 15: the gzip wrapper around a 32 KB window. Level 1: JSON still shrinks about tenfold,
    // at a fraction of the time the default level takes.
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start gzip");
    // Z_FINISH has to complete in a single call, so the buffer is sized for the worst case and cut
    // down afterwards.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = qsizetype(stream.total_out);
    // Released before the result is checked, so the throw below does not leak zlib's state.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("gzip did not finish");
    out.truncate(written);
    return out;
}

void finish(const HttpRequest& request, HttpReply& reply, QByteArray tag) {
    if (request.method != "GET" || reply.status != 200)
        return;
    // A tag passed in must change whenever the body does, or clients would get a 304 for content
    // they lack.
    if (tag.isEmpty())
        tag = entityTag(reply.body);
    // Added before the match check so that a 304 carries both headers too.
    reply.headers.append({QByteArray("ETag"), tag});
    reply.headers.append({QByteArray("Vary"), QByteArray("Accept-Encoding")});
    if (request.hasHeader("If-None-Match") && matches(request.header("If-None-Match"), tag)) {
        reply.status = 304;
        reply.body.clear();
        return;
    }
    // A body of exactly 4096 bytes still goes plain.
    if (reply.body.size() > gzipThreshold && acceptsGzip(request.header("Accept-Encoding"))) {
        // Tags name the bytes, so a kept compressed form is the same answer compressed.
        static CompressedAnswers recent(compressedCacheBytes);
        reply.body = recent.gzipped(tag, reply.body);
        reply.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
    }
}

} // namespace AnswerEncoding
