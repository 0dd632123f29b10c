/*
 * Turns percent-encoded bytes into text, one component at a time, and splits form bodies into
 * pairs built on the same decoder. A single bad escape in a key or value discards the whole form.
 */
#include "urlencoding.h"

#include <QByteArray>
#include <QByteArrayList>

namespace UrlEncoding {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> decodeComponent(QByteArrayView raw, Escapes escapes) {
    // Bytes are gathered first and read as UTF-8 at the end, since one character can span several
    // escapes: %C3%A9 is two bytes but one letter.
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 &&
                   hexValue(raw[i + 2]) >= 0) {
            // For %4A this is 4 * 16 + 10 = 74, the letter J.
            bytes += char(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
            i += 2;
        } else if (c == '%' && escapes == Escapes::strict) {
            return std::nullopt;
        } else {
            bytes += c;
        }
    }
    return QString::fromUtf8(bytes);
}

std::optional<Form> decodeForm(const QByteArray& body) {
    Form form;
    if (body.isEmpty())
        return form;
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates, so "a=b=c" is key "a" with value "b=c"; a pair without one
        // has an empty value. Repeated keys stay as separate entries in body order.
        const qsizetype equals = pair.indexOf('=');
        const auto key = decodeComponent(
            QByteArrayView(pair).first(equals < 0 ? pair.size() : equals), Escapes::strict);
        const auto value =
            equals < 0 ? std::optional<QString>(QString())
                       : decodeComponent(QByteArrayView(pair).sliced(equals + 1), Escapes::strict);
        if (!key || !value)
            return std::nullopt;
        form.append({*key, *value});
    }
    return form;
}

} // namespace UrlEncoding
