/*
 * Cuts HTML into tokens, one for each call of next(), and gets through malformed input without
 * reporting errors. m_pos is the shared reading place: next() looks at the characters there and
 * hands over to readTag() or a comment skipper, which moves it on. A start tag such as script also
 * sets m_rawTextOf, so the following call returns the element's content as one piece; the calls
 * therefore depend on their order. Text and attribute values pass through decodeEntities() on
 * their way into a token.
 */
#include "htmltokenizer.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Narrower than QChar::isSpace(), which also accepts a no-break space; here that character stays
// part of a name or value.
bool isHtmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Letters outside ASCII do not count, so a "<" in front of é opens no tag and remains text.
bool isAsciiAlpha(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiAlnum(QChar c) {
    return isAsciiAlpha(c) || (c >= u'0' && c <= u'9');
}

// Returns -1 for anything that is not a digit in the chosen base, which ends the number in
// decodeEntities(). The letter f gives 15 in hex and -1 in decimal.
int digitValue(QChar c, bool hex) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (hex && c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Elements whose content is not markup: the tokenizer reads it whole, up to the element's end tag.
bool isRawTextElement(const QString& name) {
    // Matched in lower case only; readTag() lowers the name before it asks.
    static const QStringList names{"script",   "style",    "xmp",   "iframe",  "noembed",
                                   "noframes", "noscript", "title", "textarea"};
    return names.contains(name);
}

// Of those, the ones whose content may hold character references.
bool isEscapableRawTextElement(const QString& name) {
    return name == u"title" || name == u"textarea";
}

// The named references that pages actually use: all of Latin-1 and the typographic ones.
char32_t namedEntity(QStringView name) {
    // Built once, on the first call, and only read afterwards.
    static const QHash<QString, char32_t> entities = [] {
        // The place in this list is the value: entry i stands for code point 0xA0 + i, so "copy"
        // at index 9 gives 0xA9. Adding, dropping or moving a name would shift all those behind
        // it.
        static const char* const latin1[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
            "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
            "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
            "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
            "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
            "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
            "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
            "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
            "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
            "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        // The range 0xA0 to 0xFF has 96 code points; a lost or extra name stops the build.
        static_assert(std::size(latin1) == 96);
        // Lookup is case-sensitive, as "dagger" and "Dagger" are different signs. That is why the
        // capital forms of a few names have entries of their own.
        static const std::pair<const char*, char32_t> others[] = {
            {"quot", 0x22},     {"amp", 0x26},      {"apos", 0x27},    {"lt", 0x3C},
            {"gt", 0x3E},       {"QUOT", 0x22},     {"AMP", 0x26},     {"LT", 0x3C},
            {"GT", 0x3E},       {"OElig", 0x152},   {"oelig", 0x153},  {"Scaron", 0x160},
            {"scaron", 0x161},  {"Yuml", 0x178},    {"fnof", 0x192},   {"circ", 0x2C6},
            {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},  {"thinsp", 0x2009},
            {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},   {"rlm", 0x200F},
            {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018}, {"rsquo", 0x2019},
            {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"bdquo", 0x201E},
            {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},  {"hellip", 0x2026},
            {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033}, {"lsaquo", 0x2039},
            {"rsaquo", 0x203A}, {"euro", 0x20AC},   {"trade", 0x2122}, {"larr", 0x2190},
            {"uarr", 0x2191},   {"rarr", 0x2192},   {"darr", 0x2193},  {"minus", 0x2212}};
        QHash<QString, char32_t> table;
        for (std::size_t i = 0; i < std::size(latin1); ++i)
            table.insert(QString::fromLatin1(latin1[i]), char32_t(0xA0 + i));
        for (const auto& [name, codePoint] : others)
            table.insert(QString::fromLatin1(name), codePoint);
        return table;
    }();
    // 0 means an unknown name, and decodeEntities() then leaves the text as it was.
    return entities.value(name.toString(), 0);
}

// What a numeric reference stands for. Pages written in windows-1252 put its byte values in
// numeric references (&#146; for ’), and browsers read them that way.
char32_t numericEntity(char32_t value) {
    // Indexed by value - 0x80: 146 gives index 18, which holds 0x2019. Slots without a
    // windows-1252 character repeat their own value.
    static const char16_t windows1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Zero, surrogates and values past Unicode become the replacement character. The result is
    // thus never 0, which decodeEntities() reads as "nothing decoded".
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F)
        return windows1252[value - 0x80];
    return value;
}

// QString holds UTF-16, so a code point above 0xFFFF takes two units: 0x1F600 is appended as
// 0xD83D and 0xDE00.
void appendCodePoint(QString& out, char32_t codePoint) {
    if (QChar::requiresSurrogates(codePoint)) {
        out.append(QChar(QChar::highSurrogate(codePoint)));
        out.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
        out.append(QChar(char16_t(codePoint)));
    }
}

} // namespace

// The first of several attributes with the same name wins. Names are stored in lower case, so ask
// in lower case. An attribute without a value gives the same null string as a missing one.
QString HtmlTokenizer::Token::attribute(QStringView name) const {
    for (const Attribute& attribute : attributes) {
        if (attribute.name == name)
            return attribute.value;
    }
    return {};
}

HtmlTokenizer::Token HtmlTokenizer::next() {
    Token token;
    const qsizetype size = m_html.size();
    // Pending raw text comes before all else, or the content of a script would be read as tags.
    // The token appears even when the element is empty.
    if (!m_rawTextOf.isEmpty()) {
        const qsizetype end = rawTextEnd();
        const QStringView raw = m_html.sliced(m_pos, end - m_pos);
        token.kind = Kind::RawText;
        // Clearing the name here lets the next call read the end tag normally. rawTextEnd() needs
        // the name, so it has to run first.
        token.name = std::exchange(m_rawTextOf, {});
        token.text = isEscapableRawTextElement(token.name) ? decodeEntities(raw) : raw.toString();
        m_pos = end;
        return token;
    }
    while (m_pos < size) {
        const qsizetype start = m_pos;
        if (m_html[start] == u'<') {
            const QChar next = at(start + 1);
            if (isAsciiAlpha(next)) {
                // A false result means the input ended inside the tag. readTag() has then moved
                // m_pos to the end, so the loop stops too.
                if (readTag(token, false))
                    return token;
                continue;
            }
            if (next == u'/' && isAsciiAlpha(at(start + 2))) {
                if (readTag(token, true))
                    return token;
                continue;
            }
            // An end tag without a name disappears and yields no token.
            if (next == u'/' && at(start + 2) == u'>') {
                m_pos = start + 3;
                continue;
            }
            // A "</" before anything but a letter is skipped like a comment. As the very last two
            // characters of the input it fails this test and is returned as text.
            if (next == u'/' && start + 2 < size) {
                skipBogusComment(start + 2);
                continue;
            }
            if (next == u'!') {
                skipComment();
                continue;
            }
            if (next == u'?') {
                skipBogusComment(start + 1);
                continue;
            }
        }
        // Text runs to the next "<"; a "<" that starts no markup is text itself.
        qsizetype end = m_html.indexOf(u'<', start + 1);
        // The search began one character after start, so a "<" that opens no markup cannot stop it
        // at once. "a < b" arrives as two text tokens, "a " and "< b"; callers must expect
        // neighbouring text tokens.
        if (end < 0)
            end = size;
        m_pos = end;
        token.kind = Kind::Text;
        token.text = decodeEntities(m_html.sliced(start, end - start));
        return token;
    }
    return token;
}

// Reads a whole tag from m_pos, and fills the token only when its closing ">" is found. On false
// the token is untouched and m_pos stands at the end of the input.
bool HtmlTokenizer::readTag(Token& token, bool endTag) {
    const qsizetype size = m_html.size();
    qsizetype i = m_pos + (endTag ? 2 : 1);
    const qsizetype nameStart = i;
    while (i < size && !isHtmlSpace(m_html[i]) && m_html[i] != u'/' && m_html[i] != u'>')
        ++i;
    QString name = m_html.sliced(nameStart, i - nameStart).toString().toLower();
    QList<Attribute> attributes;
    bool selfClosing = false;
    // Every branch below either moves i forward or leaves the loop, and a tag that the input ends
    // inside is dropped with the rest of the input.
    for (;;) {
        while (i < size && (isHtmlSpace(m_html[i]) || m_html[i] == u'/')) {
            // Computed afresh for each space or slash, so it ends up true only when a slash stands
            // directly before the ">". A space between the two makes it false.
            selfClosing = m_html[i] == u'/' && at(i + 1) == u'>';
            ++i;
        }
        if (i >= size) {
            m_pos = size;
            return false;
        }
        if (m_html[i] == u'>') {
            ++i;
            break;
        }
        // Taking one character unconditionally ensures progress. It also makes "=x" a name when
        // nothing stands before the equals sign.
        const qsizetype attributeStart = i++; // a leading "=" belongs to the name
        while (i < size && !isHtmlSpace(m_html[i]) && m_html[i] != u'/' && m_html[i] != u'>' &&
               m_html[i] != u'=')
            ++i;
        Attribute attribute{m_html.sliced(attributeStart, i - attributeStart).toString().toLower(),
                            {}};
        while (i < size && isHtmlSpace(m_html[i]))
            ++i;
        if (i < size && m_html[i] == u'=') {
            ++i;
            while (i < size && isHtmlSpace(m_html[i]))
                ++i;
            const QChar quote = at(i);
            if (quote == u'"' || quote == u'\'') {
                // Only the same quote character ends the value, so a ">" or the other quote may
                // occur inside. Without a closing quote the rest of the input is given up.
                const qsizetype close = m_html.indexOf(quote, i + 1);
                if (close < 0) {
                    m_pos = size;
                    return false;
                }
                attribute.value = decodeEntities(m_html.sliced(i + 1, close - i - 1));
                i = close + 1;
            } else {
                const qsizetype valueStart = i;
                // A slash does not end an unquoted value, which keeps paths whole. In href=a/> the
                // value is "a/" and the tag does not count as self-closing.
                while (i < size && !isHtmlSpace(m_html[i]) && m_html[i] != u'>')
                    ++i;
                attribute.value = decodeEntities(m_html.sliced(valueStart, i - valueStart));
            }
        }
        // Attributes of an end tag are parsed only to find where the tag ends.
        if (!endTag)
            attributes.append(std::move(attribute));
    }
    m_pos = i;
    token.kind = endTag ? Kind::EndTag : Kind::StartTag;
    token.attributes = std::move(attributes);
    token.selfClosing = selfClosing && !endTag;
    // Happens even for a self-closing tag: a script written that way still turns what follows into
    // raw text. It must stay ahead of the move of the name below.
    if (!endTag && isRawTextElement(name))
        m_rawTextOf = name;
    token.name = std::move(name);
    return true;
}

// Finds the "<" of the matching end tag without consuming it, so the next call returns it as a
// token. The character after the name must end it: inside a script, "</scripted>" is passed over.
// With no match, everything left is content.
qsizetype HtmlTokenizer::rawTextEnd() const {
    const QString closer = QStringLiteral("</") + m_rawTextOf;
    for (qsizetype from = m_pos;;) {
        const qsizetype found = m_html.indexOf(closer, from, Qt::CaseInsensitive);
        if (found < 0)
            return m_html.size();
        const QChar after = at(found + closer.size());
        if (after == u'>' || after == u'/' || isHtmlSpace(after))
            return found;
        from = found + 2;
    }
}

// Also handles declarations such as a doctype, which have no "--" and end at the first ">".
// Comments produce no token, and one that is never closed swallows the rest of the input.
void HtmlTokenizer::skipComment() {
    if (!m_html.sliced(m_pos).startsWith(u"<!--")) {
        skipBogusComment(m_pos + 2);
        return;
    }
    const qsizetype start = m_pos + 4;
    if (at(start) == u'>') { // "<!-->"
        m_pos = start + 1;
        return;
    }
    if (at(start) == u'-' && at(start + 1) == u'>') { // "<!--->"
        m_pos = start + 2;
        return;
    }
    const qsizetype end = m_html.indexOf(u"-->", start);
    m_pos = end < 0 ? m_html.size() : end + 3;
}

void HtmlTokenizer::skipBogusComment(qsizetype from) {
    const qsizetype end = m_html.indexOf(u'>', from);
    m_pos = end < 0 ? m_html.size() : end + 1;
}

// Replaces references in a single pass. done marks the first character not yet copied, and each
// search starts there, so decoded output is never decoded again: "&amp;lt;" becomes "&lt;" and
// stays so.
QString HtmlTokenizer::decodeEntities(QStringView text) {
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    const qsizetype size = text.size();
    for (; amp >= 0; amp = text.indexOf(u'&', done)) {
        out.append(text.sliced(done, amp - done));
        char32_t decoded = 0;
        qsizetype end = amp + 1;
        if (end < size && text[end] == u'#') {
            ++end;
            const bool hex = end < size && (text[end] == u'x' || text[end] == u'X');
            if (hex)
                ++end;
            const qsizetype digitsStart = end;
            char32_t value = 0;
            for (; end < size; ++end) {
                const int digit = digitValue(text[end], hex);
                if (digit < 0)
                    break;
                // Saturate: anything past Unicode is invalid anyway.
                value = std::min<char32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
            }
            // At least one digit is required, while the semicolon is optional: "&#65 " gives "A "
            // and "&#x;" stays as written.
            if (end > digitsStart) {
                decoded = numericEntity(value);
                if (end < size && text[end] == u';')
                    ++end;
            }
        } else {
            while (end < size && isAsciiAlnum(text[end]))
                ++end;
            // Named references do need the semicolon, which protects query strings: in
            // "a=1&copy=2" nothing is replaced.
            if (end < size && text[end] == u';' && end > amp + 1) {
                decoded = namedEntity(text.sliced(amp + 1, end - amp - 1));
                ++end;
            }
        }
        if (decoded != 0) {
            appendCodePoint(out, decoded);
            done = end;
        } else {
            // Only the ampersand is copied and the scan resumes right behind it, so a reference
            // that follows closely is still found: "&&amp;" becomes "&&".
            out.append(u'&');
            done = amp + 1;
        }
    }
    out.append(text.sliced(done));
    return out;
}
