#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the ingestion endpoint keeps of a fetched web article, read from its HTML. Reading never
// fails: whatever the page lacks, or garbles, comes back empty.
struct PageMetadata {
    // og:title, else twitter:title, else <title>; at most maxTitleLength.
    QString title;
    // og:description, else <meta name=description>, else twitter:description; at most
    // maxDescriptionLength.
    QString description;
    // The first of og:image (then og:image:secure_url, og:image:url), twitter:image (then
    // twitter:image:src) and <link rel=image_src> that resolves to an http or https address of at
    // most maxAddressLength bytes.
    QUrl imageURL;
    // From <meta name=author>, article:author, parsely-author, sailthru.author, dc.creator and the
    // "author" of JSON-LD items, in that order; without repeats (ignoring case) and without
    // addresses, which some sites give in place of a name; the first maxAuthors, each at most
    // maxAuthorLength.
    QStringList authors;
    // <link rel=canonical>, else og:url; http or https only, at most maxAddressLength bytes.
    QUrl canonicalURL;
    // The article's paragraphs, separated by blank lines; at most maxBodyTextLength UTF-16 units.
    QString bodyText;

    // What a hostile page can make the board store (and every copy download): lengths in UTF-16
    // units, cut where a character ends.
    static constexpr qsizetype maxTitleLength = 300;
    static constexpr qsizetype maxDescriptionLength = 1000;
    static constexpr qsizetype maxAuthors = 10;
    static constexpr qsizetype maxAuthorLength = 100;
    static constexpr qsizetype maxBodyTextLength = 200'000;
    static constexpr qsizetype maxAddressLength = 2048;

    // The text fields have entities decoded, runs of white space collapsed to one space, control
    // characters dropped and no white space at either end. Addresses are resolved against pageURL
    // and the page's <base href>. The encoding comes from a byte order mark, else the charset of
    // contentTypeHeader, else the page's own <meta> declaration, else UTF-8; bytes invalid in it
    // become U+FFFD.
    static PageMetadata fromHtml(const QByteArray& html, const QUrl& pageURL,
                                 const QByteArray& contentTypeHeader = {});
};
