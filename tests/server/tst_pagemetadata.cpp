/*
 * Feeds pages to PageMetadata::fromHtml and compares the extracted title, description, image,
 * canonical address, authors and body text with expected values; entity decoding is tested
 * directly on HtmlTokenizer. In the table-driven tests a _data slot fills the rows and the slot of
 * the same name fetches the columns and compares. Tests with ordinary markup go through read,
 * which fixes the encoding and page address, while those that need raw bytes, a content type or
 * another address call fromHtml themselves. Where exact output is unknown or the input is extreme,
 * verifyClean checks rules that hold for whatever was extracted.
 */
#include "htmltokenizer.h"
#include "pagemetadata.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

#include <algorithm>

namespace {

const QUrl pageURL(QStringLiteral("https://news.example.com/world/story.html?id=7"));
// Expected body texts are cut with this constant, so they follow the limit if it changes.
const qsizetype cap = PageMetadata::maxBodyTextLength;

// Taking the array by reference lets N be deduced from the literal, so a NUL inside does not end
// the data. N counts the terminator: "a\0b" has N = 4 and gives 3 bytes.
template <qsizetype N>
QByteArray bytes(const char (&literal)[N]) {
    return QByteArray(literal, N - 1); // keeps NULs
}

// The byte order mark must be written, since it is the clue the UTF-16 rows of the charset test
// depend on.
QByteArray utf16(QStringConverter::Encoding encoding, const QString& text) {
    return QStringEncoder(encoding, QStringConverter::Flag::WriteBom).encode(text);
}

// The page is encoded as UTF-8 and no content type is passed, so a page in another encoding has to
// go to fromHtml directly.
PageMetadata read(const QString& html, const QUrl& url = pageURL) {
    return PageMetadata::fromHtml(html.toUtf8(), url);
}

// Nothing that reaches the database may hold a control character (but the blank lines between
// paragraphs), and addresses are web ones.
void verifyClean(const PageMetadata& metadata) {
    // The QVERIFY and QCOMPARE macros return from the function they stand in, here the lambda. A
    // failure is recorded, but verifyClean and its caller carry on, so a caller that wants to stop
    // must ask QTest::currentTestFailed().
    const auto verifyText = [](const QString& text) {
        // The category covers tab, carriage return and NUL as well. A line feed passes in any
        // field here, not just in the body text.
        const auto control = std::find_if(text.cbegin(), text.cend(), [](QChar c) {
            return c != u'\n' && c.category() == QChar::Other_Control;
        });
        QVERIFY2(
            control == text.cend(),
            qPrintable(QStringLiteral("control character at %1").arg(control - text.cbegin())));
        // Equality with the trimmed copy rules out white space at either end; an empty text
        // passes.
        QCOMPARE(text, text.trimmed());
    };
    verifyText(metadata.title);
    verifyText(metadata.description);
    verifyText(metadata.bodyText);
    for (const QString& author : metadata.authors) {
        // The text check alone would let an empty name through. A missing title is a valid result,
        // but a missing author is an absent list entry, not an empty one.
        QVERIFY(!author.isEmpty());
        verifyText(author);
    }
    QVERIFY(metadata.bodyText.size() <= cap);
    // Two line feeds separate paragraphs, so three in a row would mean an empty paragraph or a
    // stray break.
    QVERIFY(!metadata.bodyText.contains(u"\n\n\n"));
    // An empty address stands for "none found" and is exempt from the scheme check.
    for (const QUrl& url : {metadata.imageURL, metadata.canonicalURL}) {
        if (!url.isEmpty())
            QVERIFY(url.scheme() == u"http" || url.scheme() == u"https");
    }
}

} // namespace

// Qt Test finds the _data slot by name and runs it before its test, so the two names of a pair
// must change together. Columns are also matched by name and type, in QFETCH as in addColumn.
class TestPageMetadata : public QObject {
    Q_OBJECT

private slots:
    void title_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("title");
        // The losing sources come first in the page here and in the next row, so a pass shows that
        // the kind of source decides and not its position.
        QTest::newRow("og:title first")
            << "<title>Tag</title><meta name=twitter:title content=Twitter>"
               "<meta property=og:title content=OpenGraph>"
            << "OpenGraph";
        QTest::newRow("twitter:title next")
            << "<title>Tag</title><meta name=twitter:title content=Twitter>"
            << "Twitter";
        QTest::newRow("title element last") << "<head><title>Tag</title></head>"
                                            << "Tag";
        // Content made of white space collapses to nothing and counts as missing, so the search
        // moves on to the title element.
        QTest::newRow("blank og:title skipped")
            << "<meta property=og:title content='  \n '><title>Tag</title>"
            << "Tag";
        QTest::newRow("og key under name=") << "<meta name=og:title content=Named>"
                                            << "Named";
        QTest::newRow("any letter case") << "<META Property=\"OG:Title\" CONTENT=\"Shouting\">"
                                         << "Shouting";
        // HTML keeps the first of two attributes with the same name, and the names match whatever
        // their case.
        QTest::newRow("first of repeated attributes")
            << "<meta property=og:title content=First CONTENT=Second>"
            << "First";
        QTest::newRow("first of repeated tags")
            << "<meta property=og:title content=One><meta property=og:title content=Two>"
            << "One";
        // Non-breaking spaces collapse together with ordinary ones: the two after the dash and the
        // three spaces behind them become a single space.
        QTest::newRow("entities and white space")
            << "<title>\n  Tom &amp; Jerry&#39;s\t&mdash;&nbsp;&nbsp;the   &ldquo;sequel&rdquo; "
               "</title>"
            << "Tom & Jerry's — the “sequel”";
        QTest::newRow("entities in attribute")
            << "<meta property=og:title content=\"Caf&eacute; &lt;3 &#x2019;\">"
            << "Café <3 ’";
        // A title element holds text, not markup, so the tags inside it are kept as characters.
        QTest::newRow("markup in title is text") << "<title>a <b>c</b></title>"
                                                 << "a <b>c</b>";
        // SVG has a title element of its own, which names a drawing and must not pass for the
        // page's title, even when it comes first.
        QTest::newRow("SVG icon title ignored")
            << "<body><svg><title>Close icon</title></svg><title>Real</title>"
            << "Real";
        QTest::newRow("unclosed title runs to the end") << "<title>Only this"
                                                        << "Only this";
        QTest::newRow("meta in body") << "<body><p>x<meta property=og:title content=Late>"
                                      << "Late";
        // An attribute without a value must end at the white space, or it would swallow the
        // property name that follows it.
        QTest::newRow("attribute without value before content")
            << "<meta itemscope property=og:title content=Flag>"
            << "Flag";
        QTest::newRow("none") << "<p>No title here</p>"
                              << "";
    }

    void title() {
        QFETCH(QString, html);
        QFETCH(QString, title);
        QCOMPARE(read(html).title, title);
    }

    void description_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("description");
        // The three tags stand in the reverse order of their priority, so taking either the first
        // tag found or the wrong kind gives a different text.
        const QString all = "<meta name=twitter:description content=Twitter>"
                            "<meta name=description content=Plain>"
                            "<meta property=og:description content=OpenGraph>";
        QTest::newRow("og:description first") << all << "OpenGraph";
        QTest::newRow("name=description next") << "<meta name=twitter:description content=T>"
                                                  "<meta name=\"Description\" content=Plain>"
                                               << "Plain";
        QTest::newRow("twitter:description last")
            << "<meta name=twitter:description content='Twitter &amp; co'>"
            << "Twitter & co";
        QTest::newRow("multi-line content collapsed")
            << "<meta name=description content=\"Line one\r\n   line two\">"
            << "Line one line two";
        QTest::newRow("none") << "<title>t</title>"
                              << "";
    }

    void description() {
        QFETCH(QString, html);
        QFETCH(QString, description);
        QCOMPARE(read(html).description, description);
    }

    void imageURL_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QUrl>("page");
        QTest::addColumn<QUrl>("image");
        // All three sources are present, the lowest in priority first, and the Open Graph image
        // still wins.
        QTest::newRow("og:image absolute")
            << "<link rel=image_src href=/link.jpg><meta name=twitter:image content=/tw.jpg>"
               "<meta property=og:image content='https://cdn.example.net/a.jpg'>"
            << pageURL << QUrl("https://cdn.example.net/a.jpg");
        // The path /world/story.html loses its last segment, ".." removes "world", and %20 stays
        // encoded in the result.
        QTest::newRow("relative resolved against the page")
            << "<meta property=og:image content=../img/a%20b.jpg>" << pageURL
            << QUrl("https://news.example.com/img/a%20b.jpg");
        // The page is http here, so the address must take its scheme from the page; a fixed https
        // would fail this row.
        QTest::newRow("protocol-relative")
            << "<meta property=og:image content=//cdn.example.net/x.png>"
            << QUrl("http://news.example.com/") << QUrl("http://cdn.example.net/x.png");
        QTest::newRow("base href") << "<base href='https://static.example.org/s/'>"
                                      "<meta property=og:image content=pic.png>"
                                   << pageURL << QUrl("https://static.example.org/s/pic.png");
        // Two steps are needed: /assets/ is resolved against the page, then pic.png against that.
        // The final slash matters, because without it "assets" would be replaced instead of
        // extended.
        QTest::newRow("relative base href")
            << "<base href=/assets/><meta property=og:image content=pic.png>" << pageURL
            << QUrl("https://news.example.com/assets/pic.png");
        QTest::newRow("secure_url when og:image is missing")
            << "<meta property=og:image:secure_url content=https://e.com/s.jpg>" << pageURL
            << QUrl("https://e.com/s.jpg");
        QTest::newRow("og:image:url") << "<meta property=og:image:url content=https://e.com/u.jpg>"
                                      << pageURL << QUrl("https://e.com/u.jpg");
        QTest::newRow("twitter:image:src")
            << "<meta name=twitter:image:src content=https://e.com/t.jpg>" << pageURL
            << QUrl("https://e.com/t.jpg");
        QTest::newRow("link image_src") << "<LINK REL=\"Image_Src\" HREF=\"/l.jpg\">" << pageURL
                                        << QUrl("https://news.example.com/l.jpg");
        // An address with an unusable scheme does not end the search; the next source gets its
        // turn.
        QTest::newRow("data URI skipped for the next candidate")
            << "<meta property=og:image content='data:image/png;base64,AAAA'>"
               "<meta name=twitter:image content=https://e.com/t.jpg>"
            << pageURL << QUrl("https://e.com/t.jpg");
        // A line break within the address is removed, not turned into a space, so "b=\n2" becomes
        // "b=2". The spaces at the ends go, and &amp; is decoded before the address is parsed.
        QTest::newRow("entities and line breaks in the address")
            << "<meta property=og:image content=' https://e.com/i?a=1&amp;b=\n2 '>" << pageURL
            << QUrl("https://e.com/i?a=1&b=2");
        QTest::newRow("javascript scheme")
            << "<meta property=og:image content='javascript:x()'>" << pageURL << QUrl();
        QTest::newRow("ftp scheme")
            << "<meta property=og:image content=ftp://e.com/a.jpg>" << pageURL << QUrl();
        // With no page address there is no host to resolve against, so the result stays empty and
        // not relative.
        QTest::newRow("relative without a page address")
            << "<meta property=og:image content=/a.jpg>" << QUrl() << QUrl();
        QTest::newRow("empty content")
            << "<meta property=og:image content=''>" << pageURL << QUrl();
    }

    void imageURL() {
        QFETCH(QString, html);
        QFETCH(QUrl, page);
        QFETCH(QUrl, image);
        // Calls fromHtml directly because the page address varies by row.
        QCOMPARE(PageMetadata::fromHtml(html.toUtf8(), page).imageURL, image);
    }

    void canonicalURL_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QUrl>("canonical");
        // The link element outranks the Open Graph address here, the opposite of the image order,
        // where a link comes after it.
        QTest::newRow("link before og:url")
            << "<meta property=og:url content=https://e.com/og><link rel=canonical "
               "href=https://e.com/link>"
            << QUrl("https://e.com/link");
        QTest::newRow("og:url") << "<meta property=og:url content=https://e.com/og>"
                                << QUrl("https://e.com/og");
        // The rel value is a list of tokens split at white space and compared ignoring case, so a
        // second token after two spaces still counts.
        QTest::newRow("rel with several tokens")
            << "<link href='/a' rel='alternate  CANONICAL'>" << QUrl("https://news.example.com/a");
        // Tokens must match whole; a search for "canonical" within the value would accept this
        // one.
        QTest::newRow("rel=canonicalish is not canonical")
            << "<link rel=canonicalish href=/a>" << QUrl();
        QTest::newRow("unusable link falls back to og:url")
            << "<link rel=canonical href='mailto:a@e.com'><meta property=og:url content=/og>"
            << QUrl("https://news.example.com/og");
        QTest::newRow("none") << "<link rel=stylesheet href=/s.css>" << QUrl();
    }

    void canonicalURL() {
        QFETCH(QString, html);
        QFETCH(QUrl, canonical);
        QCOMPARE(read(html).canonicalURL, canonical);
    }

    void authors_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("authors");
        QTest::newRow("meta author")
            << "<meta name=author content='  Jane   Doe '>" << QStringList{"Jane Doe"};
        // The page names its sources in reverse order of priority, so the expected list shows
        // ranking and not position. "JANE DOE" equals the earlier "Jane Doe" when case is ignored
        // and is dropped, which keeps the spelling from the higher source.
        QTest::newRow("sources in order, repeats dropped ignoring case")
            << "<script type=application/ld+json>{\"author\": \"Eve Last\"}</script>"
               "<meta name=dc.creator content='Dee Core'>"
               "<meta name=sailthru.author content='Sal Thru'>"
               "<meta name=parsely-author content='JANE DOE'>"
               "<meta property=article:author content='Art Icle'>"
               "<meta name=author content='Jane Doe'><meta name=author content='Second Meta'>"
            << QStringList{"Jane Doe", "Second Meta", "Art Icle",
                           "Sal Thru", "Dee Core",    "Eve Last"};
        QTest::newRow("article:author address dropped")
            << "<meta property=article:author content=https://www.facebook.com/jane>"
               "<meta property=article:author content='www.example.com/joe'>"
               "<meta property=article:author content='Real Name'>"
            << QStringList{"Real Name"};
        // An author may be a string, an object with a name, or an array mixing the two. The object
        // with just an @id and the number 42 give no name and are skipped without losing their
        // neighbours.
        QTest::newRow("JSON-LD object, array and @graph")
            << "<script type='application/ld+json'>[{\"@type\":\"NewsArticle\","
               "\"author\":{\"@type\":\"Person\",\"name\":\"Ann One\"}},"
               "{\"@graph\":[{\"@type\":\"WebPage\"},{\"author\":[\"Bob Two\","
               "{\"name\":\"Cy Three\",\"url\":\"https://e.com/cy\"},{\"@id\":\"#x\"},42]}]}]"
               "</script>"
            << QStringList{"Ann One", "Bob Two", "Cy Three"};
        // Script content is not entity-decoded by HTML, so &#039; is still there after the JSON is
        // parsed and must be decoded in the name itself. The type is compared without its
        // parameters and ignoring case.
        QTest::newRow("JSON-LD type with parameters, names with entities")
            << "<script type=\"Application/LD+JSON; charset=utf-8\">"
               "{\"author\":{\"name\":\"Miles O&#039;Brien\"}}</script>"
            << QStringList{"Miles O'Brien"};
        // The wrapper lines are not JSON and would make the block unreadable unless they are taken
        // off first.
        QTest::newRow("JSON-LD wrapped in CDATA")
            << "<script type=application/ld+json>//<![CDATA[\n{\"author\":\"Wrapped\"}\n//]]>"
               "</script>"
            << QStringList{"Wrapped"};
        QTest::newRow("broken JSON-LD keeps the other sources")
            << "<meta name=author content=Kept><script type=application/ld+json>"
               "{\"author\": \"Lost\",</script>"
            << QStringList{"Kept"};
        // 100,000 open brackets go past the nesting the JSON parser accepts. The block is then
        // lost like any other broken one, and the meta author stays.
        QTest::newRow("JSON-LD nested beyond the parser's limit")
            << "<meta name=author content=Kept><script type=application/ld+json>" +
                   QString(100'000, u'[') + "</script>"
            << QStringList{"Kept"};
        QTest::newRow("other scripts are not JSON-LD")
            << "<script>{\"author\":\"Code\"}</script>"
               "<script type=application/json>{\"author\":\"Data\"}</script>"
            << QStringList{};
        QTest::newRow("empty names dropped")
            << "<meta name=author content=' '><script type=application/ld+json>"
               "{\"author\":[\"\",{\"name\":\"  \"}]}</script>"
            << QStringList{};
    }

    void authors() {
        QFETCH(QString, html);
        QFETCH(QStringList, authors);
        QCOMPARE(read(html).authors, authors);
    }

    void bodyText_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("body");
        // A block element starts a new paragraph, set off by a blank line, while an inline one
        // such as em adds nothing. Runs of spaces, tabs and line breaks become one space.
        QTest::newRow("paragraphs and headings")
            << "<body><h1>Headline</h1><p>First  para,\n spread\tout.</p>"
               "<p>Second &amp; <em>last</em>.</p></body>"
            << "Headline\n\nFirst para, spread out.\n\nSecond & last.";
        // Preformatted text gets the same white space treatment as the rest, so its line break and
        // indent do not survive.
        QTest::newRow("lists, quotes and pre")
            << "<ul><li>One</li><li>Two</li></ul><blockquote>Quoted</blockquote>"
               "<pre>  code\n  here</pre>"
            << "One\n\nTwo\n\nQuoted\n\ncode here";
        // The inner paragraph splits the quote into three parts, and the text after it forms a
        // part of its own. An item that holds a paragraph yields its text once, not twice. A br
        // becomes a space.
        QTest::newRow("nested blocks split, inline ones do not")
            << "<blockquote>Lead <p>Inner <a href=x>link</a></p> tail</blockquote>"
               "<li><p>In item</p></li><p>a<br>b<br/>c</p>"
            << "Lead\n\nInner link\n\ntail\n\nIn item\n\na b c";
        // These elements hold paragraphs of their own, so this shows that whole subtrees are left
        // out, not just loose text. The option is left open on purpose: the end of the select
        // closes it, and the footer is still seen as a footer.
        QTest::newRow("boilerplate dropped")
            << "<header><p>Site</p></header><nav><li>Home</li></nav><p>Kept</p>"
               "<aside><p>Related</p></aside><form><p>Sign up</p></form>"
               "<button><p>Share</p></button><template><p>Tpl</p></template>"
               "<svg><text>Icon</text><p>in svg</p></svg><noscript><p>Enable JS</p></noscript>"
               "<iframe><p>Frame</p></iframe><select><option>Opt</select>"
               "<footer><p>Copyright</p></footer>"
            << "Kept";
        // A removed script or comment leaves no space behind, so A and B join. "<!-->" is already
        // a complete, empty comment; reading on for a later end mark would lose the F.
        QTest::newRow("script, style and comments dropped")
            << "<p>A<script>document.write('<p>no</p>')</script>B</p>"
               "<style>p{}</style><!-- <p>old</p> --><p>C<!---->D</p><p>E<!-->F</p>"
            << "AB\n\nCD\n\nEF";
        // Articles compete by the amount of text, and a nested one counts towards the article
        // around it, so its comment is part of the result. The main element is not considered once
        // an article has text.
        QTest::newRow("largest article")
            << "<article><p>Teaser</p></article><div><article><p>The real story, long.</p>"
               "<p>More.</p><article><p>Comment</p></article></article></div>"
               "<main><p>Main text</p></main>"
            << "The real story, long.\n\nMore.\n\nComment";
        QTest::newRow("main without article")
            << "<p>Outside</p><main><p>Inside</p></main><p>After</p>"
            << "Inside";
        // An article with just an image has no text and must not win, or the page would end up
        // with an empty body.
        QTest::newRow("empty article falls through to main")
            << "<article><img src=a.jpg></article><main><p>Inside</p></main>"
            << "Inside";
        // The article has text but no paragraphs, so its blocks serve as paragraphs; the search
        // does not go back to the paragraph outside.
        QTest::newRow("article outside paragraphs when it has none")
            << "<p>Page</p><article><div>Line one</div><div>Line <b>two</b></div></article>"
            << "Line one\n\nLine two";
        // With no article, main or paragraph to go by, the visible text of the page is used, split
        // at the blocks. Navigation is left out even then.
        QTest::newRow("all visible text without paragraphs")
            << "<body><div>Plain</div><table><tr><td>Cell</td></tr></table><nav>Menu</nav>"
            << "Plain\n\nCell";
        // A div closes an open paragraph. Its own text is in no paragraph, so it is dropped as
        // soon as the page has real ones.
        QTest::newRow("unclosed paragraphs") << "<p>One<p>Two<div>Not a paragraph</div><p>Three"
                                             << "One\n\nTwo\n\nThree";
        // By the HTML rules a button shields the paragraph around it from being closed by a block
        // inside. The button's text goes, and " end" still belongs to the paragraph.
        QTest::newRow("a block inside a button leaves the paragraph open")
            << "<p>Para<button><div>Share</div></button> end</p>"
            << "Para end";
        // The table ends the paragraph, so both the cell and the text after the table lie outside
        // one and are dropped.
        QTest::newRow("a table closes the paragraph")
            << "<p>Lead<table><tr><td>Cell</td></tr></table> tail"
            << "Lead";
        // A form's text is normally left out, as in the boilerplate row, but a form wrapped around
        // the article must not take the story with it.
        QTest::newRow("whole page in a form")
            << "<form id=aspnetForm><nav>Menu</nav><article><p>Story</p></article></form>"
            << "Story";
        // The slash in "<svg/>" does close the element. Were it ignored, the skipping of SVG
        // content would run on over the text that follows.
        QTest::newRow("self-closing SVG does not swallow the page")
            << "<p>Icon <svg/> label</p><p>After<svg><path d=x /></svg> more</p>"
            << "Icon label\n\nAfter more";
        // A "<" followed by a space, a digit or a minus sign is plain text. "</ " opens a
        // malformed comment that ends at the next ">", so everything from there to the end of "?>"
        // disappears.
        QTest::newRow("stray < and >") << "<p>1 < 2 and 3 > 2, a<-b, <3 </ p, <? x ?></p>"
                                       << "1 < 2 and 3 > 2, a<-b, <3";
        // A quote of the other kind inside a value does not end it, so neither 'a"b' nor "it's"
        // disturbs the rest of the tag.
        QTest::newRow("letter case and odd quoting")
            << "<MAIN><P CLASS='a\"b' data-x=\"it's\" hidden>Upper</P></Main><p>Outside"
            << "Upper";
        QTest::newRow("empty paragraphs dropped")
            << "<p> </p><p>&nbsp;</p><p>Text</p><p><img src=x></p>"
            << "Text";
        QTest::newRow("unclosed comment") << "<p>before</p><!-- <p>never</p>"
                                          << "before";
        QTest::newRow("unclosed script") << "<p>before</p><script>var s = '<p>x</p>'"
                                         << "before";
        // The letter after "</script" in "</scripts>" means that the script goes on; a space or
        // ">" ends the name, as in "</SCRIPT >".
        QTest::newRow("script end tag needs a delimiter")
            << "<p>A</p><script>a='</scripts>'</SCRIPT ><p>B</p>"
            << "A\n\nB";
        // The value has no closing quote, so the image tag runs to the end of the input and is
        // dropped with the paragraph inside it.
        QTest::newRow("unclosed quote swallows the rest like a browser")
            << "<p>before</p><img alt=\"oops><p>after</p>"
            << "before";
        QTest::newRow("tag cut off at the end") << "<p>before</p><p class=x"
                                                << "before";
        QTest::newRow("unmatched end tags ignored")
            << "</div></article><p>One</span></p></p><p>Two</p>"
            << "One\n\nTwo";
        // Closing the article must also close the nav left open inside it. Otherwise the nav would
        // stay open past its parent and the skipping would go on.
        QTest::newRow("end tag closes the elements left open inside")
            << "<article><p>In<nav>menu</article><p>Out"
            << "In";
        QTest::newRow("no text") << "<html><head><title>T</title></head><body></body></html>"
                                 << "";
    }

    void bodyText() {
        QFETCH(QString, html);
        QFETCH(QString, body);
        QCOMPARE(read(html).bodyText, body);
    }

    void entities_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("named") << "&lt;&gt;&amp;&quot;&apos;&nbsp;&copy;&hellip;&ndash;&lsquo;"
                               << "<>&\"'\u00A0©…–‘";
        // The upper-case AMP is a defined name of its own, but "Amp" is not, so the last reference
        // stays as written.
        QTest::newRow("names are case-sensitive") << "&Eacute;&eacute;&AMP;&Amp;"
                                                  << "Éé&&Amp;";
        // The x may be in either case and leading zeros do not count: hexadecimal 41 and decimal
        // 0065 are both 65, the letter A.
        QTest::newRow("numeric") << "&#39;&#x2019;&#X41;&#0065;"
                                 << "'’AA";
        // A number ends at the first character that is not a digit, even without a semicolon. A
        // name does need one: see "&amp &" below, which stays as it is.
        QTest::newRow("numeric without semicolon") << "&#39s"
                                                   << "'s";
        // Both spellings give one character, hexadecimal 1F600 being 128512, and it takes two
        // UTF-16 units.
        QTest::newRow("astral") << "&#x1F600;&#128512;"
                                << "\U0001F600\U0001F600";
        // Numbers 128 to 159 are control codes in Unicode but are read as windows-1252, as
        // browsers do: 146 becomes the right single quote.
        QTest::newRow("windows-1252 numbers") << "&#146;&#150;&#128;"
                                              << "’–€";
        // Zero, a lone surrogate, a number past U+10FFFF and one too large for 64 bits each give
        // one replacement character. The digits must therefore be added up without wrapping round
        // to a valid number.
        QTest::newRow("invalid numbers") << "&#0;&#xD800;&#x110000;&#99999999999999999999;"
                                         << "\uFFFD\uFFFD\uFFFD\uFFFD";
        QTest::newRow("not references") << "AT&T & &; &#; &#x; &#xg; &unknown; &amp &"
                                        << "AT&T & &; &#; &#x; &#xg; &unknown; &amp &";
        QTest::newRow("overlong name") << "&" + QString(1000, u'a') + ";"
                                       << "&" + QString(1000, u'a') + ";";
        // The text is decoded in one pass. Reading the result again would turn "&lt;" into "<" and
        // make markup out of text that was escaped.
        QTest::newRow("decoded once") << "&amp;lt;"
                                      << "&lt;";
    }

    void entities() {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(HtmlTokenizer::decodeEntities(text), decoded);
    }

    void charset_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("title");
        QTest::newRow("UTF-8 by default")
            << QByteArray("<title>caf\xC3\xA9</title>") << QByteArray() << "café";
        // The header names another encoding here, so this row fails unless the byte order mark is
        // looked at first.
        QTest::newRow("UTF-8 BOM beats the header")
            << QByteArray("\xEF\xBB\xBF<title>caf\xC3\xA9</title>")
            << QByteArray("text/html; charset=iso-8859-1") << "café";
        QTest::newRow("UTF-16LE BOM") << utf16(QStringConverter::Utf16LE, "<title>é’</title>")
                                      << QByteArray("text/html; charset=utf-8") << "é’";
        QTest::newRow("UTF-16BE BOM")
            << utf16(QStringConverter::Utf16BE, "<title>é’</title>") << QByteArray() << "é’";
        // The byte E9 alone is not valid UTF-8, so reading it with the wrong encoding shows up in
        // the title.
        QTest::newRow("header charset") << QByteArray("<title>caf\xE9</title>")
                                        << QByteArray("text/html;charset=ISO-8859-1") << "café";
        // The parameter name may be in any case, with spaces round the equals sign and quotes
        // round the value.
        QTest::newRow("quoted header charset")
            << QByteArray("<title>caf\xE9</title>")
            << QByteArray("text/html; Charset = \"windows-1252\"") << "café";
        QTest::newRow("header beats meta")
            << QByteArray("<meta charset=utf-8><title>caf\xE9</title>")
            << QByteArray("text/html; charset=latin1") << "café";
        QTest::newRow("unknown header charset falls to meta")
            << QByteArray("<meta charset=latin1><title>caf\xE9</title>")
            << QByteArray("text/html; charset=no-such-thing") << "café";
        // The tag in the comment names UTF-8, which would spoil the E9 byte, so the scan for an
        // encoding has to skip comments.
        QTest::newRow("meta charset")
            << QByteArray("<!-- <meta charset=utf-8> --><meta charset='windows-1252'>"
                          "<title>caf\xE9</title>")
            << QByteArray("text/html") << "café";
        QTest::newRow("meta http-equiv")
            << QByteArray("<meta http-equiv=Content-Type content='text/html; "
                          "charset=iso-8859-1'><title>caf\xE9</title>")
            << QByteArray() << "café";
        // A tag that can be read byte by byte cannot be in UTF-16, so the claim is taken as UTF-8.
        QTest::newRow("meta claiming UTF-16 means UTF-8")
            << QByteArray("<meta charset=utf-16><title>caf\xC3\xA9</title>") << QByteArray()
            << "café";
        // The comment is 4 + 4096 + 3 = 4103 bytes long, which puts the meta tag just past the
        // part that is searched. The title then decodes as UTF-8.
        QTest::newRow("meta after the first 4 KB ignored")
            << QByteArray("<!--" + QByteArray(4096, ' ') +
                          "--><meta charset=latin1><title>caf\xC3\xA9</title>")
            << QByteArray() << "café";
        // FF and the cut-off C3 give one replacement character each. ED A0 80 encodes a surrogate,
        // which UTF-8 forbids, and gives three, one for each byte.
        QTest::newRow("invalid UTF-8 replaced, the rest kept")
            << QByteArray("<title>a\xFF\xC3 b\xED\xA0\x80 c</title>") << QByteArray()
            << "a\uFFFD\uFFFD b\uFFFD\uFFFD\uFFFD c";
    }

    void charset() {
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, title);
        QCOMPARE(PageMetadata::fromHtml(html, pageURL, contentType).title, title);
    }

    void legacyEncodingsBeyondLatin1() {
        if (!QStringDecoder("shift_jis").isValid())
            QSKIP("this Qt is built without ICU");
        // Labels that browsers read as windows-1252, whose 0x80–0x9F are typography.
        for (const char* label : {"windows-1252", "ISO-8859-1", "us-ascii"}) {
            // Bytes 93 and 94 are curly quotes in windows-1252 but control codes in strict
            // ISO-8859-1, so this shows how the label is read.
            QCOMPARE(PageMetadata::fromHtml("<title>\x93q\x94 caf\xE9</title>", pageURL,
                                            QByteArray("text/html; charset=") + label)
                         .title,
                     QStringLiteral("“q” café"));
        }
        // No content type is passed, so the meta tag decides, and the two bytes 82 A0 must become
        // one character.
        QCOMPARE(PageMetadata::fromHtml("<meta charset=shift_jis><title>\x82\xa0</title>", pageURL)
                     .title,
                 QStringLiteral("あ"));
    }

    void wholeArticle() {
        const QString html =
            "<!DOCTYPE html>\n"
            "<html lang='en'><head>\n"
            "<meta charset='utf-8'>\n"
            "<title>Storm hits coast | Example News</title>\n"
            "<meta property='og:title' content='Storm hits coast'>\n"
            "<meta property='og:description' content='Residents were told to leave &mdash; "
            "again.'>\n"
            "<meta property='og:image' content='/media/storm.jpg'>\n"
            "<link rel='canonical' href='https://news.example.com/world/storm'>\n"
            "<meta name='author' content='Jane Doe'>\n"
            "<script type='application/ld+json'>\n"
            "{\"@context\": \"https://schema.org\", \"@type\": \"NewsArticle\",\n"
            " \"author\": [{\"@type\": \"Person\", \"name\": \"Jane Doe\"},\n"
            "            {\"@type\": \"Person\", \"name\": \"Sam Roe\"}]}\n"
            "</script>\n"
            "<style>.x{color:red}</style>\n"
            "</head><body>\n"
            "<header><nav><a href='/'>Home</a></nav></header>\n"
            "<main>\n"
            " <article>\n"
            "  <h1>Storm hits coast</h1>\n"
            "  <p class=byline>By Jane Doe and Sam Roe</p>\n"
            "  <p>The storm arrived overnight.<sup>1</sup></p>\n"
            "  <figure><img src='/media/storm.jpg'><figcaption>Waves</figcaption></figure>\n"
            "  <p>Officials said it&rsquo;s the worst in a decade.</p>\n"
            "  <aside><p>Read more</p></aside>\n"
            " </article>\n"
            "</main>\n"
            "<footer>&copy; Example</footer>\n"
            "</body></html>";
        const PageMetadata metadata = read(html);
        QCOMPARE(metadata.title, QStringLiteral("Storm hits coast"));
        QCOMPARE(metadata.description, QStringLiteral("Residents were told to leave — again."));
        QCOMPARE(metadata.imageURL, QUrl("https://news.example.com/media/storm.jpg"));
        QCOMPARE(metadata.canonicalURL, QUrl("https://news.example.com/world/storm"));
        // Jane Doe is named both in the meta tag and in the JSON-LD and is listed once.
        QCOMPARE(metadata.authors, (QStringList{"Jane Doe", "Sam Roe"}));
        // The sup element is inline, so its "1" sticks to the sentence. The caption is in no
        // paragraph and the aside is left out, so neither appears.
        QCOMPARE(metadata.bodyText, QStringLiteral("Storm hits coast\n\nBy Jane Doe and Sam Roe\n\n"
                                                   "The storm arrived overnight.1\n\n"
                                                   "Officials said it’s the worst in a decade."));
        verifyClean(metadata);
    }

    void bodyTextCap() {
        // Far more paragraphs than fit: the text is the start of the whole, cut near the cap
        // without a dangling separator.
        QString html;
        QStringList paragraphs;
        for (int i = 0; i < 60'000; ++i) {
            paragraphs.append(QStringLiteral("Paragraph number %1.").arg(i));
            html += "<p>" + paragraphs.last() + "</p>";
        }
        const QString body = read(html).bodyText;
        // A paragraph with its separator takes at most 25 characters: 17 for the words, 5 digits,
        // the dot and 2 line feeds. A body more than 30 short of the cap would have dropped one
        // that still fits.
        QVERIFY(body.size() <= cap && body.size() > cap - 30);
        QCOMPARE(body, paragraphs.join("\n\n").left(body.size()));
        // The size check above has already returned on an empty body, for which back() would not
        // be valid.
        QVERIFY(!body.back().isSpace());

        // A cut that would fall inside a surrogate pair leaves out the whole character.
        const QString astral = "x" + QString::fromUtf8("\U0001F600").repeated(cap);
        const QString cut = read("<p>" + astral + "</p>").bodyText;
        // The x in front puts the first half of each pair at an odd index, so a cut at the even
        // cap would fall between two halves. With a cap of 10, x and four pairs make 9 units and
        // the tenth would be half a character.
        QCOMPARE(cut, astral.left(cap - 1));
    }

    void hostileInput_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title");
        const auto repeated = [](const char* piece, int times) {
            return QByteArray(piece).repeated(times);
        };
        QTest::newRow("empty") << QByteArray() << QString() << QString();
        // Code that called itself for each nested element would risk running out of stack here.
        // The paragraph after the closing tags shows that the depth is tracked correctly back to
        // the top.
        QTest::newRow("100,000 nested divs") << repeated("<div>", 100'000) + "<p>Deep</p>" +
                                                    repeated("</div>", 100'000) + "<p>Shallow</p>"
                                             << "Deep\n\nShallow" << QString();
        // The outermost article contains the others and so has the most text. The expected value
        // is trimmed because the cut can fall within a separator.
        QTest::newRow("100,000 nested articles, never closed")
            << repeated("<article><p>a</p>", 100'000)
            << QString("a\n\n").repeated(100'000).left(cap).trimmed() << QString();
        QTest::newRow("100,000 unclosed inline tags and stray end tags")
            << "<p>" + repeated("<b><i>", 100'000) + "x" + repeated("</u></s>", 100'000) + "</p>"
            << "x" << QString();
        // An SVG element that is not closed hides the rest of the page, while text found before it
        // is kept.
        QTest::newRow("100,000 nested SVG elements, never closed")
            << "<p>Kept</p>" + repeated("<svg><g>", 100'000) + "<p>lost</p>"
            << "Kept" << QString();
        QTest::newRow("1 MB attribute")
            << "<meta property=og:title content=\"" + QByteArray(1 << 20, 'x') + "\"><p>After</p>"
            << "After" << QString(PageMetadata::maxTitleLength, u'x');
        QTest::newRow("1 MB unquoted attribute name and value")
            << "<p " + QByteArray(1 << 20, 'n') + "=" + QByteArray(1 << 20, 'v') +
                   ">Text</p><title>T</title>"
            << "Text"
            << "T";
        // The wanted attributes come last, so they must still be found after 100,000 repeats of
        // another one.
        QTest::newRow("100,000 attributes on one tag")
            << "<meta " + repeated("a=1 ", 100'000) + "property=og:title content=Found>"
            << QString() << "Found";
        // A NUL in text is dropped, but one in a tag name makes it a different name. Were
        // "ti\0tle" taken for a title, the result would be "x". The bytes helper is needed, as an
        // ordinary conversion stops at the first NUL.
        QTest::newRow("NUL bytes")
            << bytes("<ti\0tle>x</ti\0tle><title>T\0itle</title><p>a\0b</p>") << "ab"
            << "Title";
        // No "<" here is followed by something that starts a tag, so they are all text, and with
        // no paragraph on the page that text becomes the body.
        QTest::newRow("1 MB of <") << QByteArray(1 << 20, '<') << QString(cap, u'<') << QString();
        // Not one of these is a complete reference, so the text must come out unchanged. Looking
        // far ahead from each "&" would make the time grow with the square of the length.
        QTest::newRow("1 MB of entity starts")
            << "<p>" + repeated("&#", 250'000) + repeated("&a", 250'000) + "</p>"
            << (QString("&#").repeated(250'000) + QString("&a").repeated(250'000)).left(cap)
            << QString();
        // Each piece matches the end tag up to its last letter, so the search is put off 120,000
        // times before the real one.
        QTest::newRow("1 MB of script end tags that are not")
            << "<script>" + repeated("</scripts", 120'000) + "</script><p>After</p>"
            << "After" << QString();
        QTest::newRow("unterminated markup of every kind")
            << QByteArray("<p>ok</p><!doctype<?php <![CDATA[ </ <a href='") << "ok" << QString();
    }

    void hostileInput() {
        QFETCH(QByteArray, html);
        QFETCH(QString, body);
        QFETCH(QString, title);
        const PageMetadata metadata = PageMetadata::fromHtml(html, pageURL);
        QCOMPARE(metadata.bodyText, body);
        QCOMPARE(metadata.title, title);
        verifyClean(metadata);
    }

    // What a hostile page can make the board keep is bounded, and cut where a character ends.
    void fieldsAreCapped_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("authors");
        QTest::addColumn<QUrl>("image");
        const QByteArray x300(300, 'x');
        QStringList tenAuthors;
        QByteArray manyAuthors;
        // Builds about 5 MB of author tags with distinct names, so dropping repeats does not
        // shorten the list; the first ten are expected to stay.
        for (int i = 0; i < 122'500; ++i) {
            manyAuthors += "<meta name=author content=\"Author " + QByteArray::number(i) + "\">";
            if (i < 10)
                tenAuthors << QStringLiteral("Author %1").arg(i);
        }
        QTest::newRow("4.9 MB title") << "<title>" + QByteArray(4'900'000, 'x') + "</title>"
                                      << QString(x300) << QString() << QStringList() << QUrl();
        // The emoji would take units 300 and 301, so a plain cut at 300 would keep half of it. The
        // whole character goes, leaving 299.
        QTest::newRow("title cut before a surrogate pair")
            << "<title>" + QByteArray(299, 'x') + "\xF0\x9F\x98\x80 more</title>"
            << QString(299, u'x') << QString() << QStringList() << QUrl();
        // The e would fit as unit 300, but its accent is unit 301. Cutting between them would
        // change the letter, so both are left out.
        QTest::newRow("title cut before a combining mark")
            << "<title>" + QByteArray(299, 'x') + "e\xCC\x81 more</title>" << QString(299, u'x')
            << QString() << QStringList() << QUrl();
        // Unit 300 is the space, so the text has to be trimmed again after the cut.
        QTest::newRow("title cut leaves no space at the end")
            << "<title>" + QByteArray(299, 'x') + " yz</title>" << QString(299, u'x') << QString()
            << QStringList() << QUrl();
        QTest::newRow("description")
            << "<meta name=description content=\"" + QByteArray(5000, 'd') + "\">" << QString()
            << QString(1000, u'd') << QStringList() << QUrl();
        QTest::newRow("122,500 authors")
            << manyAuthors << QString() << QString() << tenAuthors << QUrl();
        QTest::newRow("a long author name")
            << "<meta name=author content=\"" + QByteArray(500, 'a') + "\">" << QString()
            << QString() << QStringList{QString(100, u'a')} << QUrl();
        // The first address has 22 + 2100 = 2122 characters. It is skipped and not shortened,
        // because a shortened address would point somewhere else.
        QTest::newRow("an address over 2,048 bytes is passed over")
            << "<meta property=og:image content=\"https://i.example.com/" + QByteArray(2100, 'p') +
                   "\"><meta property=og:image content=\"https://i.example.com/ok.jpg\">"
            << QString() << QString() << QStringList() << QUrl("https://i.example.com/ok.jpg");
    }

    void fieldsAreCapped() {
        QFETCH(QByteArray, html);
        const PageMetadata metadata = PageMetadata::fromHtml(html, pageURL);
        // QTEST compares with the column of that name in the current row, so these strings must
        // match the names given to addColumn.
        QTEST(metadata.title, "title");
        QTEST(metadata.description, "description");
        QTEST(metadata.authors, "authors");
        QTEST(metadata.imageURL, "image");
    }

    void fiveMegabytePage() {
        QByteArray html = "<html><head><title>Big</title></head><body><article>";
        while (html.size() < 5 * 1024 * 1024)
            html += "<div class=\"para\"><p>Lorem ipsum dolor sit amet, <a href=\"/x\">link</a> "
                    "consectetur &amp; adipiscing.</p></div>\n";
        const PageMetadata metadata = PageMetadata::fromHtml(html, pageURL);
        QCOMPARE(metadata.title, QStringLiteral("Big"));
        // A paragraph is 58 characters long plus 2 for the separator, so with 100 or more
        // characters left another one would have fitted.
        QVERIFY(metadata.bodyText.size() > cap - 100);
        QVERIFY(metadata.bodyText.startsWith(
            u"Lorem ipsum dolor sit amet, link consectetur & adipiscing.\n\nLorem"));
        verifyClean(metadata);
    }

    void binaryGarbage() {
        // Random bytes, and random bytes made of markup's own characters, which reach far more
        // of the tokenizer's paths.
        QRandomGenerator random(20240611);
        const QByteArray alphabet = "<>/!?-=\"' \n&#;xa0pbrPA[]{}";
        for (int round = 0; round < 40; ++round) {
            QByteArray html(64 * 1024, Qt::Uninitialized);
            // Odd rounds draw from the markup characters and even rounds from all 256 byte values.
            // The array starts uninitialized, which is fine because this loop writes each byte.
            for (char& byte : html)
                byte = round % 2 ? alphabet[random.bounded(int(alphabet.size()))]
                                 : char(random.bounded(256));
            const PageMetadata metadata = PageMetadata::fromHtml(html, pageURL, "text/html");
            verifyClean(metadata);
            // A failed check inside verifyClean returns from that function but not from this one,
            // so the loop has to ask for the result itself to stop and name the round.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }
};

QTEST_GUILESS_MAIN(TestPageMetadata)
#include "tst_pagemetadata.moc"
