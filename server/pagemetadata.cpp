#include "pagemetadata.h"

#include "htmltokenizer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using Kind = HtmlTokenizer::Kind;
using Token = HtmlTokenizer::Token;

// At most `limit` UTF-16 units, cut where a character ends (never inside a surrogate pair or
// before a combining mark), without white space left at the cut.
QString cut(QString text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    // Whether a position ends a character depends only on a few characters around it.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text.left(limit + 32));
    characters.setPosition(limit);
    if (!characters.isAtBoundary())
        characters.toPreviousBoundary();
    text.truncate(std::max<qsizetype>(0, characters.position()));
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// Runs of white space become one space and the ends are trimmed. Control characters are dropped:
// they are invisible, and a NUL would be refused by the database's text columns.
QString simplified(QStringView text) {
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            pendingSpace = !out.isEmpty();
        } else if (c.category() != QChar::Other_Control) {
            if (pendingSpace)
                out.append(u' ');
            pendingSpace = false;
            out.append(c);
        }
    }
    return out;
}

// ---- Encoding

// The value of the charset parameter in a Content-Type value ("text/html; charset=utf-8").
QByteArray charsetParameter(QByteArrayView value) {
    const QByteArray lower = value.toByteArray().toLower();
    for (qsizetype at = lower.indexOf("charset"); at >= 0; at = lower.indexOf("charset", at + 1)) {
        qsizetype i = at + 7;
        while (i < lower.size() && lower[i] == ' ')
            ++i;
        if (i >= lower.size() || lower[i] != '=')
            continue;
        ++i;
        while (i < lower.size() && lower[i] == ' ')
            ++i;
        const bool quoted = i < lower.size() && (lower[i] == '"' || lower[i] == '\'');
        if (quoted)
            ++i;
        const qsizetype start = i;
        while (i < lower.size() && lower[i] != ';' && lower[i] != ' ' && lower[i] != '"' &&
               lower[i] != '\'')
            ++i;
        return lower.sliced(start, i - start);
    }
    return {};
}

// The charset a page declares in a <meta> near its start.
QByteArray declaredCharset(QByteArrayView start) {
    const QString text = QString::fromLatin1(start);
    HtmlTokenizer tokens(text);
    for (Token token = tokens.next(); token.kind != Kind::End; token = tokens.next()) {
        if (token.kind != Kind::StartTag || token.name != u"meta")
            continue;
        if (const QString charset = token.attribute(u"charset").trimmed(); !charset.isEmpty())
            return charset.toLatin1();
        if (token.attribute(u"http-equiv")
                .trimmed()
                .compare(u"content-type", Qt::CaseInsensitive) == 0) {
            if (QByteArray charset = charsetParameter(token.attribute(u"content").toLatin1());
                !charset.isEmpty())
                return charset;
        }
    }
    return {};
}

std::optional<QStringDecoder> decoderFor(QByteArray label, bool declaredInPage) {
    label = label.trimmed().toLower();
    if (label.isEmpty() || label.size() > 64) // no real label is near that long
        return std::nullopt;
    // The declaration was just read as ASCII, so the page cannot be UTF-16 after all.
    if (declaredInPage && label.startsWith("utf-16"))
        label = "utf-8";
    // Browsers read these labels as windows-1252, and pages that use them rely on it.
    static const QByteArrayList windows1252Labels{"iso-8859-1", "iso8859-1", "latin1", "l1",
                                                  "us-ascii",   "ascii",     "cp1252", "x-cp1252"};
    if (windows1252Labels.contains(label))
        label = "windows-1252";
    QStringDecoder decoder(label.constData());
    // Qt without ICU has no windows-1252; Latin-1 differs from it only in 0x80–0x9F.
    if (!decoder.isValid() && label == "windows-1252")
        decoder = QStringDecoder(QStringDecoder::Latin1);
    if (!decoder.isValid())
        return std::nullopt;
    return decoder;
}

QString decodeHtml(const QByteArray& html, const QByteArray& contentTypeHeader) {
    const QByteArrayView bytes(html);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QStringDecoder(QStringDecoder::Utf8).decode(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.sliced(2));
    std::optional<QStringDecoder> decoder = decoderFor(charsetParameter(contentTypeHeader), false);
    if (!decoder)
        decoder =
            decoderFor(declaredCharset(bytes.first(std::min<qsizetype>(bytes.size(), 4096))), true);
    if (!decoder)
        decoder.emplace(QStringDecoder::Utf8);
    return decoder->decode(bytes);
}

// ---- Reading the page

// How an element takes part in the readable text.
enum Role : quint16 {
    Inline = 0,
    Block = 0x1,     // ends the run of text before it and starts a new one
    ClosesP = 0x2,   // its start tag ends an open <p>, as in browsers
    Boundary = 0x4,  // an open <p> outside it stays open
    Paragraph = 0x8, // its text is readable text
    Dropped = 0x10,  // its text is never readable text
    Form = 0x20,     // dropped, unless the page has nothing readable outside forms
    Main = 0x40,
    Article = 0x80,
    Foreign = 0x100, // SVG and MathML, where "/>" closes an element
    Void = 0x200,    // has no content and no end tag
};

quint16 roleOf(const QString& tag) {
    static const QHash<QString, quint16> roles = [] {
        QHash<QString, quint16> table;
        const auto add = [&table](std::initializer_list<const char*> tags, quint16 role) {
            for (const char* tag : tags)
                table.insert(QString::fromLatin1(tag), role);
        };
        add({"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "blockquote", "pre"},
            Block | ClosesP | Paragraph);
        add({"nav", "header", "footer", "aside"}, Block | ClosesP | Dropped);
        // Not blocks: the text on either side of these runs on.
        add({"button", "template"}, Boundary | Dropped);
        add({"script", "style", "noscript", "iframe", "select", "textarea"}, Dropped);
        add({"svg", "math"}, Boundary | Dropped | Foreign);
        add({"form"}, Block | ClosesP | Form);
        add({"main"}, Block | ClosesP | Main);
        add({"article"}, Block | ClosesP | Article);
        add({"address", "center", "details", "dialog", "div", "dl", "dd", "dt", "fieldset",
             "figcaption", "figure", "hgroup", "menu", "ol", "section", "summary", "ul"},
            Block | ClosesP);
        add({"table"}, Block | ClosesP | Boundary);
        add({"html", "td", "th", "caption"}, Block | Boundary);
        add({"body", "head", "tr", "tbody", "thead", "tfoot"}, Block);
        add({"hr"}, Block | ClosesP | Void);
        add({"area", "base", "br", "col", "embed", "img", "input", "link", "meta", "param",
             "source", "track", "wbr"},
            Void);
        return table;
    }();
    return roles.value(tag, Inline);
}

// A run of text between two block boundaries, and where it stood.
struct Chunk {
    QString text;
    int article; // index of the outermost <article> around it, or -1
    bool inMain;
    bool inParagraph;
    bool inForm;
};

// One pass over the tokens, collecting the metadata and the runs of text. The open elements are a
// flat stack with counters for what encloses the current position, so no step depends on depth.
class PageReader {
public:
    explicit PageReader(QStringView html);

    QString firstText(std::initializer_list<const char*> metaNames) const;
    QStringList metaValues(std::initializer_list<const char*> metaNames) const;
    QString readableText() const;

    QString title;
    QString baseHref;
    QStringList canonicalHrefs;
    QStringList imageHrefs;
    QStringList jsonLdAuthors;

private:
    struct OpenElement {
        QString name;
        quint16 role;
        int innermostP;        // stack index of the innermost open <p>, or -1
        int innermostBoundary; // likewise for elements with the Boundary role
    };

    void startTag(const Token& tag);
    void endTag(const QString& name);
    void rawText(const Token& token);
    void readMeta(const Token& tag);
    void readLink(const Token& tag);
    void push(const QString& name, quint16 role);
    QString pop();
    void count(quint16 role, int by);
    void blockEdge(quint16 role);
    void flush();
    QString readableText(bool withForms) const;

    QHash<QString, QStringList> m_metas; // lower-case name or property → contents in page order
    QList<OpenElement> m_stack;
    QHash<QString, int> m_openCount;
    QString m_pending;
    QList<Chunk> m_chunks;
    int m_dropped = 0, m_forms = 0, m_paragraphs = 0, m_mains = 0, m_foreign = 0;
    int m_articleDepth = 0, m_article = -1, m_articleCount = 0;
    bool m_scriptIsJsonLd = false;
};

PageReader::PageReader(QStringView html) {
    HtmlTokenizer tokens(html);
    for (Token token = tokens.next(); token.kind != Kind::End; token = tokens.next()) {
        switch (token.kind) {
        case Kind::StartTag:
            startTag(token);
            break;
        case Kind::EndTag:
            endTag(token.name);
            break;
        case Kind::Text:
            if (m_dropped == 0)
                m_pending += token.text;
            break;
        case Kind::RawText:
            rawText(token);
            break;
        case Kind::End:
            break;
        }
    }
    flush();
}

void PageReader::startTag(const Token& tag) {
    const QString& name = tag.name;
    if (name == u"meta")
        readMeta(tag);
    else if (name == u"link")
        readLink(tag);
    else if (name == u"base" && baseHref.isEmpty())
        baseHref = tag.attribute(u"href").trimmed();
    else if (name == u"script")
        m_scriptIsJsonLd = tag.attribute(u"type")
                               .section(u';', 0, 0)
                               .trimmed()
                               .compare(u"application/ld+json", Qt::CaseInsensitive) == 0;
    else if (name == u"br" && m_dropped == 0)
        m_pending += u' ';

    const quint16 role = roleOf(name);
    if ((role & ClosesP) && !m_stack.isEmpty()) {
        const OpenElement& top = m_stack.last();
        if (top.innermostP > top.innermostBoundary) {
            const int p = top.innermostP;
            while (m_stack.size() > p)
                pop();
        }
    }
    if ((role & Void) || (tag.selfClosing && ((role & Foreign) || m_foreign > 0))) {
        blockEdge(role);
        return;
    }
    push(name, role);
}

void PageReader::endTag(const QString& name) {
    blockEdge(roleOf(name)); // even unmatched, as browsers treat a stray </p> like <p></p>
    if (m_openCount.contains(name)) {
        while (pop() != name) {
        }
    }
}

void PageReader::rawText(const Token& token) {
    if (token.name == u"title") {
        // SVG icons carry <title>s of their own.
        if (title.isEmpty() && m_foreign == 0)
            title = simplified(token.text);
    } else if (token.name == u"script" && m_scriptIsJsonLd) {
        QByteArray json = token.text.toUtf8();
        QJsonDocument document = QJsonDocument::fromJson(json);
        if (document.isNull()) {
            // Some pages wrap the data in an HTML comment or a CDATA section.
            const qsizetype first = json.indexOf('{'), last = json.lastIndexOf('}');
            if (first >= 0 && last > first)
                document = QJsonDocument::fromJson(json.sliced(first, last - first + 1));
        }
        // The items, and those of an item's "@graph", where many sites keep the article beside
        // the site and the breadcrumbs.
        QList<QJsonObject> items;
        const QJsonArray top =
            document.isArray() ? document.array() : QJsonArray{document.object()};
        for (const QJsonValue& item : top) {
            items.append(item.toObject());
            for (const QJsonValue& inner : item.toObject().value(u"@graph").toArray())
                items.append(inner.toObject());
        }
        for (const QJsonObject& item : std::as_const(items)) {
            const QJsonValue author = item.value(u"author");
            const QJsonArray authors = author.isArray() ? author.toArray() : QJsonArray{author};
            for (const QJsonValue& one : authors) {
                const QString name =
                    one.isObject() ? one.toObject().value(u"name").toString() : one.toString();
                // Scripts are not entity-decoded by HTML, yet many sites escape names in them.
                jsonLdAuthors.append(HtmlTokenizer::decodeEntities(name));
            }
        }
    }
}

void PageReader::readMeta(const Token& tag) {
    const QString content = tag.attribute(u"content");
    if (content.isEmpty())
        return;
    QStringList keys{tag.attribute(u"property").trimmed().toLower(),
                     tag.attribute(u"name").trimmed().toLower()};
    keys.removeDuplicates();
    for (const QString& key : std::as_const(keys)) {
        if (!key.isEmpty())
            m_metas[key].append(content);
    }
}

void PageReader::readLink(const Token& tag) {
    const QString href = tag.attribute(u"href");
    const QStringList rel = tag.attribute(u"rel").toLower().simplified().split(u' ');
    if (rel.contains(u"canonical"))
        canonicalHrefs.append(href);
    if (rel.contains(u"image_src"))
        imageHrefs.append(href);
}

void PageReader::push(const QString& name, quint16 role) {
    blockEdge(role);
    const int index = int(m_stack.size());
    int innermostP = m_stack.isEmpty() ? -1 : m_stack.last().innermostP;
    int innermostBoundary = m_stack.isEmpty() ? -1 : m_stack.last().innermostBoundary;
    if (name == u"p")
        innermostP = index;
    if (role & Boundary)
        innermostBoundary = index;
    m_stack.append({name, role, innermostP, innermostBoundary});
    ++m_openCount[name];
    count(role, 1);
}

QString PageReader::pop() {
    blockEdge(m_stack.last().role);
    OpenElement element = m_stack.takeLast();
    if (--m_openCount[element.name] == 0)
        m_openCount.remove(element.name);
    count(element.role, -1);
    return element.name;
}

void PageReader::count(quint16 role, int by) {
    m_dropped += (role & Dropped) ? by : 0;
    m_forms += (role & Form) ? by : 0;
    m_paragraphs += (role & Paragraph) ? by : 0;
    m_mains += (role & Main) ? by : 0;
    m_foreign += (role & Foreign) ? by : 0;
    if (role & Article) {
        if (by > 0 && m_articleDepth == 0)
            m_article = m_articleCount++;
        m_articleDepth += by;
        if (m_articleDepth == 0)
            m_article = -1;
    }
}

// Ends the run of text at the edge of a block. Within dropped content only the edges that change
// where text is filed count, so that a <div> inside a <button> does not split a paragraph.
void PageReader::blockEdge(quint16 role) {
    const bool filing = role & (Paragraph | Form | Main | Article);
    if ((role & Block) && (m_dropped == 0 || filing))
        flush();
}

void PageReader::flush() {
    if (m_pending.isEmpty())
        return;
    QString text = simplified(m_pending);
    m_pending.clear();
    if (!text.isEmpty())
        m_chunks.append({std::move(text), m_article, m_mains > 0, m_paragraphs > 0, m_forms > 0});
}

QString PageReader::firstText(std::initializer_list<const char*> metaNames) const {
    for (const QString& value : metaValues(metaNames)) {
        if (QString text = simplified(value); !text.isEmpty())
            return text;
    }
    return {};
}

QStringList PageReader::metaValues(std::initializer_list<const char*> metaNames) const {
    QStringList values;
    for (const char* name : metaNames)
        values += m_metas.value(QString::fromLatin1(name));
    return values;
}

QString PageReader::readableText() const {
    const QString text = readableText(false);
    // Some sites wrap the whole page in one <form>.
    if (text.isEmpty())
        return readableText(true);
    return text;
}

QString PageReader::readableText(bool withForms) const {
    // The container is the largest <article>, else <main>, else the whole page: the first of these
    // that has any text.
    QList<qsizetype> articleSizes(m_articleCount, 0);
    bool anyInMain = false;
    for (const Chunk& chunk : m_chunks) {
        if (chunk.inForm && !withForms)
            continue;
        if (chunk.article >= 0)
            articleSizes[chunk.article] += chunk.text.size();
        anyInMain = anyInMain || chunk.inMain;
    }
    const auto largest = std::max_element(articleSizes.cbegin(), articleSizes.cend());
    const int article =
        largest != articleSizes.cend() && *largest > 0 ? int(largest - articleSizes.cbegin()) : -1;
    const auto taken = [&](const Chunk& chunk) {
        if (chunk.inForm && !withForms)
            return false;
        return article >= 0 ? chunk.article == article : !anyInMain || chunk.inMain;
    };
    // Its paragraphs; failing those, all of its text.
    const bool anyParagraph = std::any_of(m_chunks.cbegin(), m_chunks.cend(), [&](const Chunk& c) {
        return c.inParagraph && taken(c);
    });
    QString text;
    for (const Chunk& chunk : m_chunks) {
        if (!taken(chunk) || (anyParagraph && !chunk.inParagraph))
            continue;
        if (!text.isEmpty())
            text += u"\n\n";
        text += chunk.text;
        if (text.size() >= PageMetadata::maxBodyTextLength)
            break;
    }
    return cut(std::move(text), PageMetadata::maxBodyTextLength);
}

// ---- Addresses and names

QUrl httpUrl(const QString& href, const QUrl& base) {
    QString trimmed = href.trimmed();
    trimmed.remove(u'\t').remove(u'\n').remove(u'\r'); // as browsers do inside addresses
    if (trimmed.isEmpty())
        return {};
    const QUrl url = base.resolved(QUrl(trimmed, QUrl::TolerantMode));
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"http" && url.scheme() != u"https"))
        return {};
    return url;
}

// An address too long to keep is skipped: a cut one would lead elsewhere.
QUrl firstHttpUrl(const QStringList& hrefs, const QUrl& base) {
    for (const QString& href : hrefs) {
        if (QUrl url = httpUrl(href, base);
            !url.isEmpty() && url.toEncoded().size() <= PageMetadata::maxAddressLength)
            return url;
    }
    return {};
}

QStringList cleanNames(const QStringList& names) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& raw : names) {
        if (out.size() == PageMetadata::maxAuthors)
            break;
        const QString name = cut(simplified(raw), PageMetadata::maxAuthorLength);
        const bool isAddress = name.startsWith(u"http://", Qt::CaseInsensitive) ||
                               name.startsWith(u"https://", Qt::CaseInsensitive) ||
                               name.startsWith(u"//") ||
                               name.startsWith(u"www.", Qt::CaseInsensitive);
        if (name.isEmpty() || isAddress)
            continue;
        const QString key = name.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(name);
    }
    return out;
}

} // namespace

PageMetadata PageMetadata::fromHtml(const QByteArray& html, const QUrl& pageURL,
                                    const QByteArray& contentTypeHeader) {
    const QString text = decodeHtml(html, contentTypeHeader);
    const PageReader page(text);
    PageMetadata metadata;

    metadata.title = page.firstText({"og:title", "twitter:title"});
    if (metadata.title.isEmpty())
        metadata.title = page.title;
    metadata.title = cut(metadata.title, maxTitleLength);
    metadata.description =
        cut(page.firstText({"og:description", "description", "twitter:description"}),
            maxDescriptionLength);

    QUrl base = pageURL;
    if (!page.baseHref.isEmpty()) {
        if (const QUrl resolved = pageURL.resolved(QUrl(page.baseHref, QUrl::TolerantMode));
            resolved.isValid() && !resolved.isRelative())
            base = resolved;
    }
    metadata.imageURL =
        firstHttpUrl(page.metaValues({"og:image", "og:image:secure_url", "og:image:url",
                                      "twitter:image", "twitter:image:src"}) +
                         page.imageHrefs,
                     base);
    metadata.canonicalURL = firstHttpUrl(page.canonicalHrefs + page.metaValues({"og:url"}), base);

    metadata.authors = cleanNames(page.metaValues({"author", "article:author", "parsely-author",
                                                   "sailthru.author", "dc.creator"}) +
                                  page.jsonLdAuthors);
    metadata.bodyText = page.readableText();
    return metadata;
}
