#pragma once

#include "httpmessage.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Frames HTTP/1.x requests out of the bytes of one connection, one request at a time: the request
// line, the header fields, and a body by Content-Length or chunked coding. It holds at most one
// request's bytes beyond what it was given, and refuses what it cannot frame with certainty
// (a body length given twice differently, or both by Content-Length and Transfer-Encoding), since
// a wrong boundary would make the rest of the connection's bytes a different request.
class HttpRequestParser {
public:
    struct Limits {
        qsizetype maxHeaderBytes = 256 * 1024; // request line and header fields together
        qint64 maxBodyBytes = 8 * 1024 * 1024;
    };

    // Why the connection's bytes cannot be read further: the status to answer and a short text.
    struct Failure {
        int status = 400;
        QString reason;
    };

    explicit HttpRequestParser(Limits limits)
        : m_limits(limits) {}
    HttpRequestParser()
        : HttpRequestParser(Limits{}) {}

    void append(QByteArrayView bytes) { m_buffer.append(bytes); }

    // The next whole request, or nullopt when more bytes are needed or the bytes are no request
    // (then failure() says why, and every later call returns nullopt).
    std::optional<HttpRequest> next();
    const std::optional<Failure>& failure() const { return m_failure; }

    // True while the body of a request that asked for "Expect: 100-continue" is awaited.
    bool awaitsContinue() const { return m_expectContinue; }
    qsizetype bufferedBytes() const { return m_buffer.size(); }
    // True once bytes of a request arrived whose head is not yet whole.
    bool readingHead() const { return m_stage == Stage::head && m_headBegun; }

private:
    enum class Stage { head, body, chunkSize, chunkData, chunkEnd, trailers };

    std::optional<HttpRequest> frame();
    std::optional<QByteArray> takeLine();
    bool parseHead(const QByteArray& head);
    bool parseHeaderFields(const QList<QByteArray>& lines);
    std::optional<HttpRequest> finish();
    void fail(int status, const QString& reason);

    Limits m_limits;
    QByteArray m_buffer;
    qsizetype m_consumed = 0;    // bytes of m_buffer already read
    qsizetype m_headScanned = 0; // how far a head's end was looked for
    Stage m_stage = Stage::head;
    HttpRequest m_request;
    qint64 m_remaining = 0;       // body or chunk bytes still to come
    qsizetype m_framingBytes = 0; // a chunked body's lines and CRLFs so far
    bool m_expectContinue = false;
    bool m_headBegun = false;
    std::optional<Failure> m_failure;
};
