#pragma once

#include "httpmessage.h"

// The finishing touches of a read's answer: an entity tag, "304 Not Modified" for a client that
// already has the same answer, and gzip for a client that takes it when the answer is large.
namespace AnswerEncoding {

// Answers smaller than this go as they are: compressing them saves less than it costs.
constexpr qsizetype gzipThreshold = 4096;
// What the kept compressed answers may take: a few boards' worth.
constexpr qsizetype compressedCacheBytes = 8 * 1024 * 1024;

// A weak tag (the same for the plain and the compressed form) of the body's bytes.
QByteArray entityTag(const QByteArray& body);
// Whether an If-None-Match header value names the tag (or is "*").
bool matches(const QByteArray& ifNoneMatch, const QByteArray& tag);
// Whether an Accept-Encoding header value accepts gzip.
bool acceptsGzip(const QByteArray& acceptEncoding);
// The gzip form of the bytes (RFC 1952).
QByteArray gzip(const QByteArray& bytes);

// Applies the above to a 200 answer to a GET; `tag` is the body's, when it is already known.
void finish(const HttpRequest& request, HttpReply& reply, QByteArray tag = {});

} // namespace AnswerEncoding
