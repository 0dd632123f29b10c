/*
 * Cuts HTTP/1.x requests out of a growing byte buffer and refuses whatever it cannot frame
 * exactly, since a wrong guess at one request's end would turn its body into the next request.
 * next() runs frame(), a loop over m_stage that goes from the head to a body of known length or to
 * the chunk stages and trailers, until finish() hands the request over and goes back to the head.
 * m_consumed marks how much of m_buffer the stages have used; a stage short of bytes returns
 * nothing and resumes there on a later call. After fail() the loop does not run again while
 * m_failure is set.
 */
#include "httprequestparser.h"

#include <QUrl>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace {

// Empty text is no token, so an empty method or field name is refused by the same test as a bad
// character.
bool isToken(QByteArrayView text) {
    static constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && punctuation.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

bool hasControl(QByteArrayView text, bool allowTab) {
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && !(allowTab && c == '\t')) || byte == 0x7f)
            return true;
    }
    return false;
}

// Only spaces and tabs are optional whitespace; trimmed() would also take VT, FF and CR.
QByteArrayView trimSpace(QByteArrayView text) {
    // Only the view shrinks; the result points into the caller's bytes and must not outlive them.
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// Items are compared whole after trimming, so "close" is found in "keep-alive, Close" but not in
// "closed".
bool listHas(const QByteArray& list, QByteArrayView token) {
    for (const QByteArray& item : list.split(',')) {
        if (trimSpace(item).compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for empty text as well, so a host may end in a colon with no port after it.
bool isDigits(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// uri-host [ ":" port ]: an IP literal in brackets, or a registered name (which covers IPv4).
bool isValidHost(QByteArrayView host) {
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        // Covers both a missing bracket (-1) and an empty literal, "[]" (1).
        if (close < 2)
            return false;
        const QByteArrayView literal = host.sliced(1, close - 1);
        const bool ip = std::all_of(literal.begin(), literal.end(),
                                    [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
        const QByteArrayView rest = host.sliced(close + 1);
        // For "[::1]:8080" the bracket closes at 4, the literal is "::1" and the rest is ":8080";
        // after the bracket only a port may follow.
        return ip && (rest.isEmpty() || (rest.front() == ':' && isDigits(rest.sliced(1))));
    }
    const qsizetype colon = host.indexOf(':');
    // The first colon must start the port, so an IPv6 address without brackets fails: in "::1"
    // what follows the first colon is ":1", which is not all digits.
    if (colon >= 0 && !isDigits(host.sliced(colon + 1)))
        return false;
    const QByteArrayView name = colon < 0 ? host : host.first(colon);
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=";
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '%') {
            // Both hex digits must lie inside the name: "%41" passes, while "%4" has size 2 and is
            // refused before name[i + 2] is read.
            if (i + 2 >= name.size() || !isHexDigit(name[i + 1]) || !isHexDigit(name[i + 2]))
                return false;
            i += 2;
            continue;
        }
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && allowed.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

// Where the blank line that ends a head ends, or -1; lines end in CRLF or a bare LF.
qsizetype headEnd(const QByteArray& buffer, qsizetype from) {
    // Each LF is tested for a blank line right after it. In "GET / HTTP/1.1\r\n\r\n" the first LF
    // is at 15 and CRLF follows, so the result is 18, the first byte after the head.
    for (qsizetype i = buffer.indexOf('\n', from); i >= 0; i = buffer.indexOf('\n', i + 1)) {
        if (i + 1 < buffer.size() && buffer[i + 1] == '\n')
            return i + 2;
        if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

std::optional<qint64> decimal(QByteArrayView text) {
    // Eighteen digits stay below the qint64 limit of about 9.2e18, so the loop cannot overflow.
    // Signs and spaces are refused too, as they are no digits.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<qint64> hexadecimal(QByteArrayView text) {
    // Fifteen hex digits are 60 bits, which fit a qint64 without touching its sign. Leading zeros
    // count towards the fifteen.
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// A chunk line without its CRLF: 1*HEXDIG *( BWS ";" BWS name [ BWS "=" BWS value ] ), a value
// being a token or a quoted string. Anything else is refused rather than read generously.
std::optional<qint64> chunkSize(QByteArrayView line) {
    qsizetype at = 0;
    while (at < line.size() && isHexDigit(line[at]))
        ++at;
    const auto size = hexadecimal(line.first(at));
    if (!size)
        return std::nullopt;
    const auto skipSpace = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
    };
    // Moves on past the token characters and tells whether there was at least one. On failure the
    // position is unchanged, so quoted() can try from the same place.
    const auto token = [&] {
        const qsizetype start = at;
        while (at < line.size() && isToken(line.sliced(at, 1)))
            ++at;
        return at > start;
    };
    // Ends just past the closing quote. A backslash takes the next byte with it, so an escaped
    // quote does not end the string; a string the line ends inside is refused.
    const auto quoted = [&] {
        if (at >= line.size() || line[at] != '"')
            return false;
        for (++at; at < line.size(); ++at) {
            const auto byte = static_cast<unsigned char>(line[at]);
            if (byte == '"') {
                ++at;
                return true;
            }
            if (byte == '\\') {
                if (++at >= line.size())
                    return false;
                const auto escaped = static_cast<unsigned char>(line[at]);
                if ((escaped < 0x20 && escaped != '\t') || escaped == 0x7f)
                    return false;
            } else if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
                return false;
            }
        }
        return false;
    };
    // Each turn takes one extension. "1a;n=x" gives 26 and one turn; "5 " is refused, because
    // after the space a ";" has to follow.
    while (at < line.size()) {
        skipSpace();
        if (at >= line.size() || line[at] != ';')
            return std::nullopt;
        ++at;
        skipSpace();
        if (!token())
            return std::nullopt;
        const qsizetype afterName = at;
        skipSpace();
        if (at < line.size() && line[at] == '=') {
            ++at;
            skipSpace();
            if (!token() && !quoted())
                return std::nullopt;
        } else {
            // Gives back the space skipped in search of "=". Otherwise "5;a " would end the loop
            // here and pass, although space at the end of a line is not allowed.
            at = afterName;
        }
    }
    return size;
}

// A field line "name: value" (no folding); the value without its optional whitespace.
std::optional<QPair<QByteArray, QByteArray>> fieldLine(QByteArrayView line) {
    const qsizetype colon = line.indexOf(':');
    // Catches a line without a colon (-1) and one with an empty name (0). "Host : x" fails as
    // well, since the space before the colon is no token character.
    if (colon <= 0 || !isToken(line.first(colon)))
        return std::nullopt;
    const QByteArrayView value = trimSpace(line.sliced(colon + 1));
    // A tab may stand inside a value; a stray CR or NUL may not.
    if (hasControl(value, true))
        return std::nullopt;
    return QPair<QByteArray, QByteArray>{line.first(colon).toByteArray(), value.toByteArray()};
}

} // namespace

// The buffered bytes are dropped because, once framing is lost, nobody can tell where the next
// request starts. HttpConnection answers with this status and closes.
void HttpRequestParser::fail(int status, const QString& reason) {
    m_failure = Failure{status, reason};
    m_buffer.clear();
    m_consumed = 0;
    m_expectContinue = false;
}

// Gives the next line without its CRLF. An empty result means either that the line is incomplete
// or that the parser has failed; the callers stop in both cases, and m_failure tells them apart.
std::optional<QByteArray> HttpRequestParser::takeLine() {
    const qsizetype end = m_buffer.indexOf('\n', m_consumed);
    // An unfinished line counts with what has arrived of it, so a line that never ends fails at
    // the limit instead of filling the buffer.
    const qsizetype length = (end < 0 ? m_buffer.size() : end + 1) - m_consumed;
    // A chunked body's lines cost memory like its data: they count against the head's limit.
    if (m_framingBytes + length > m_limits.maxHeaderBytes) {
        fail(m_stage == Stage::trailers ? 431 : 413, QStringLiteral("The request is too large."));
        return std::nullopt;
    }
    if (end < 0)
        return std::nullopt;
    // The first test keeps m_buffer[end - 1] from reading a byte before this line. The last one
    // requires the line's first CR to be the one before the LF, so a CR in the middle is refused.
    if (end == m_consumed || m_buffer[end - 1] != '\r' ||
        m_buffer.indexOf('\r', m_consumed) != end - 1) {
        fail(400, QStringLiteral("A chunk line does not end in CRLF."));
        return std::nullopt;
    }
    // Charged only once the line is complete, so trying again after more bytes arrive does not
    // count it twice.
    m_framingBytes += length;
    QByteArray line = m_buffer.mid(m_consumed, end - 1 - m_consumed);
    m_consumed = end + 1;
    return line;
}

std::optional<HttpRequest> HttpRequestParser::next() {
    std::optional<HttpRequest> request = frame();
    // What a body's framing already gave is dropped at once, so a long body of tiny chunks
    // holds only its decoded bytes.
    if (!request && !m_failure && m_stage != Stage::head && m_consumed > 0) {
        // Removing the used bytes and zeroing m_consumed go together: the stages find their place
        // by that offset alone.
        m_buffer.remove(0, m_consumed);
        m_consumed = 0;
    }
    return request;
}

std::optional<HttpRequest> HttpRequestParser::frame() {
    // A case that breaks lets the next stage run at once on what is buffered, so one call can take
    // a whole request; a case that returns has finished one, failed or run out of bytes.
    while (!m_failure) {
        switch (m_stage) {
        case Stage::head: {
            m_headBegun = m_headBegun || !m_buffer.isEmpty();
            // Empty lines before a request line are ignored.
            while (m_consumed < m_buffer.size() &&
                   (m_buffer[m_consumed] == '\n' ||
                    (m_buffer[m_consumed] == '\r' && m_consumed + 1 < m_buffer.size() &&
                     m_buffer[m_consumed + 1] == '\n')))
                m_consumed += m_buffer[m_consumed] == '\n' ? 1 : 2;
            if (m_consumed > 0) {
                // The scan offset was counted from the old start of the buffer. If "\r" was
                // scanned and "\n" arrives next, both go, and a kept offset of 1 would point into
                // the new head.
                m_buffer.remove(0, m_consumed);
                m_consumed = 0;
                m_headScanned = 0;
            }
            // A head that arrives a byte at a time is scanned once, not once per byte.
            const qsizetype end = headEnd(m_buffer, std::max<qsizetype>(0, m_headScanned - 2));
            if (end < 0) {
                // The next scan starts two bytes before this point, since the blank line may be
                // cut: with "\n\r" already here, only the last "\n" is new.
                m_headScanned = m_buffer.size();
                if (m_buffer.size() > m_limits.maxHeaderBytes)
                    fail(431, QStringLiteral("The request header is too large."));
                return std::nullopt;
            }
            // A head can arrive whole and still be too long, which the check above, made only for
            // unfinished heads, does not see.
            if (end > m_limits.maxHeaderBytes) {
                fail(431, QStringLiteral("The request header is too large."));
                return std::nullopt;
            }
            const QByteArray head = m_buffer.left(end);
            m_consumed = end;
            m_headScanned = 0;
            if (!parseHead(head))
                return std::nullopt;
            break;
        }
        case Stage::body: {
            // Without a body m_remaining is 0, so the request is finished in the same call that
            // read its head.
            if (m_buffer.size() - m_consumed < m_remaining)
                return std::nullopt;
            m_request.body = m_buffer.mid(m_consumed, m_remaining);
            m_consumed += m_remaining;
            return finish();
        }
        case Stage::chunkSize: {
            const auto line = takeLine();
            if (!line)
                return std::nullopt;
            const auto size = chunkSize(*line);
            if (!size) {
                fail(400, QStringLiteral("A chunk size is malformed."));
                return std::nullopt;
            }
            // Judged by the announced size, before any of the chunk's data is waited for. The sum
            // cannot overflow, as hexadecimal() keeps the size below 2^60.
            if (m_request.body.size() + *size > m_limits.maxBodyBytes) {
                fail(413, QStringLiteral("The request is too large."));
                return std::nullopt;
            }
            m_remaining = *size;
            m_stage = *size == 0 ? Stage::trailers : Stage::chunkData;
            break;
        }
        case Stage::chunkData: {
            if (m_buffer.size() - m_consumed < m_remaining)
                return std::nullopt;
            m_request.body.append(QByteArrayView(m_buffer).sliced(m_consumed, m_remaining));
            m_consumed += m_remaining;
            m_stage = Stage::chunkEnd;
            break;
        }
        case Stage::chunkEnd: {
            if (m_buffer.size() - m_consumed < 2)
                return std::nullopt;
            if (QByteArrayView(m_buffer).sliced(m_consumed, 2) != "\r\n") {
                fail(400, QStringLiteral("A chunk is longer than its size."));
                return std::nullopt;
            }
            m_consumed += 2;
            // The CRLF after the data is charged too: a one-byte chunk costs 3 bytes for "1\r\n"
            // and 2 here, so a body of tiny chunks soon meets the limit.
            m_framingBytes += 2;
            m_stage = Stage::chunkSize;
            break;
        }
        case Stage::trailers: {
            const auto line = takeLine();
            if (!line)
                return std::nullopt;
            if (line->isEmpty())
                return finish();
            // Trailer fields are read as fields and then dropped; what is no field line (a
            // request line, say) is refused rather than eaten.
            if (!fieldLine(*line)) {
                fail(400, QStringLiteral("A trailer field is malformed."));
                return std::nullopt;
            }
            break;
        }
        }
    }
    // Reached only when an earlier call has failed; a failure during this call returns from its
    // case.
    return std::nullopt;
}

bool HttpRequestParser::parseHead(const QByteArray& head) {
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // The split leaves empty items for the blank line and after the last LF; parseHeaderFields()
    // would refuse them as malformed fields.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    // Exactly one space may stand between the parts: a second one makes an empty fourth part, and
    // the line is refused.
    const QList<QByteArray> parts = lines.value(0).split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty()) {
        fail(400, QStringLiteral("The request line is malformed."));
        return false;
    }
    const QByteArray& version = parts[2];
    const bool http11 = version == "HTTP/1.1";
    if (!http11 && version != "HTTP/1.0") {
        // "HTTP/2.0" has the right form and gets 505; "http/1.1" or "HTTP/1.12" is no version at
        // all and gets 400.
        const bool wellFormed = version.size() == 8 && version.startsWith("HTTP/") &&
                                std::isdigit(static_cast<unsigned char>(version[5])) &&
                                version[6] == '.' &&
                                std::isdigit(static_cast<unsigned char>(version[7]));
        if (wellFormed)
            fail(505, QStringLiteral("Only HTTP/1.0 and HTTP/1.1 are spoken here."));
        else
            fail(400, QStringLiteral("The request line is malformed."));
        return false;
    }

    QByteArray target = parts[1];
    if (hasControl(target, false) || target.contains('#')) {
        fail(400, QStringLiteral("The request target is malformed."));
        return false;
    }
    // The absolute form names this server too; only its path and query matter.
    for (const QByteArrayView scheme : {QByteArrayView("http://"), QByteArrayView("https://")}) {
        if (target.size() > scheme.size() &&
            QByteArrayView(target).first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0) {
            const qsizetype pathStart = target.indexOf('/', scheme.size());
            const qsizetype queryStart = target.indexOf('?', scheme.size());
            if (pathStart < 0 || (queryStart >= 0 && queryStart < pathStart))
                target = '/' + (queryStart < 0 ? QByteArray() : target.mid(queryStart));
            else
                target = target.mid(pathStart);
        }
    }
    if (!target.startsWith('/') && !(target == "*" && parts[0] == "OPTIONS")) {
        fail(400, QStringLiteral("The request target is malformed."));
        return false;
    }
    // The query is split off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?c" gives the path "/a?b" and the query "c".
    const qsizetype question = target.indexOf('?');
    m_request = HttpRequest{};
    m_request.method = parts[0];
    m_request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    m_request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);

    if (!parseHeaderFields(lines.mid(1)))
        return false;

    // One Host, and a valid one; HTTP/1.1 requires it.
    const auto hosts =
        std::count_if(m_request.headers.cbegin(), m_request.headers.cend(), [](const auto& field) {
            return field.first.compare("Host", Qt::CaseInsensitive) == 0;
        });
    // The fields are counted because header() returns only the first match and would hide a second
    // Host.
    if (hosts > 1 || (hosts == 0 && http11) ||
        (hosts == 1 && !isValidHost(m_request.header("Host")))) {
        fail(400, QStringLiteral("The Host field is missing or malformed."));
        return false;
    }

    const QByteArray connection = m_request.header("Connection");
    // HTTP/1.1 stays open unless told to close, HTTP/1.0 only when asked to; "close" wins over
    // "keep-alive". When this is false, HttpConnection reads no further request.
    m_request.keepAlive = http11
                              ? !listHas(connection, "close")
                              : listHas(connection, "keep-alive") && !listHas(connection, "close");

    // The body's length: chunked coding, else Content-Length, else none.
    const bool hasLength = m_request.hasHeader("Content-Length");
    const bool hasCoding = m_request.hasHeader("Transfer-Encoding");
    qint64 length = 0;
    if (hasCoding) {
        QByteArray codings;
        for (const auto& [name, value] : m_request.headers) {
            // Several fields are joined into one list, so "chunked" given twice becomes
            // "chunked,chunked" and is refused below.
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                codings += (codings.isEmpty() ? "" : ",") + value;
        }
        // With both a length and a coding, two readers could see different ends of the body, so
        // neither is preferred.
        if (hasLength || !http11) {
            fail(400, QStringLiteral("The body's length is given twice."));
            return false;
        }
        if (trimSpace(codings).compare("chunked", Qt::CaseInsensitive) != 0) {
            fail(501, QStringLiteral("Only the chunked transfer coding is understood."));
            return false;
        }
    } else if (hasLength) {
        std::optional<qint64> agreed;
        for (const auto& [name, value] : m_request.headers) {
            if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
                continue;
            for (const QByteArray& item : value.split(',')) {
                const auto given = decimal(trimSpace(item));
                // Repeated lengths pass only if they agree: "5, 5" gives 5, while "5, 6" is
                // refused, and so is "5,", whose last item is empty.
                if (!given || (agreed && *agreed != *given)) {
                    fail(400, QStringLiteral("Content-Length is malformed."));
                    return false;
                }
                agreed = given;
            }
        }
        // Set for certain: hasLength promises one matching field, and splitting even an empty
        // value gives an item, which is then either a number or a failure.
        length = *agreed;
        if (length > m_limits.maxBodyBytes) {
            fail(413, QStringLiteral("The request is too large."));
            return false;
        }
    }

    // HTTP/1.0 clients know no interim answers.
    m_expectContinue = http11 && (hasCoding || length > 0) &&
                       m_request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
    // The framing limit covers the chunk lines and trailers of one request; the head has been
    // measured on its own.
    m_framingBytes = 0;
    m_remaining = length;
    m_stage = hasCoding ? Stage::chunkSize : Stage::body;
    return true;
}

bool HttpRequestParser::parseHeaderFields(const QList<QByteArray>& lines) {
    for (const QByteArray& line : lines) {
        // Folded lines are obsolete and ambiguous: a leading space makes the name no token.
        const auto field = fieldLine(line);
        if (!field) {
            fail(400, QStringLiteral("A header field is malformed."));
            return false;
        }
        // Order and duplicates are kept, which the Host and body length checks in parseHead() rely
        // on.
        m_request.headers.append(*field);
    }
    return true;
}

std::optional<HttpRequest> HttpRequestParser::finish() {
    // What follows the request stays as the start of the next one. HttpConnection::offerUpgrade()
    // subtracts these leftover bytes to find where the request ended.
    m_buffer.remove(0, m_consumed);
    m_consumed = 0;
    m_stage = Stage::head;
    m_expectContinue = false;
    m_headBegun = false;
    // Leaves an empty request behind, so nothing of this one's fields or body carries over.
    return std::exchange(m_request, HttpRequest{});
}
