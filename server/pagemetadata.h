#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the ingestion endpoint keeps of a fetched web article, read from its HTML. Reading never
// fails: whatever the page lacks, or garbles, comes back empty.
struct PageMetadata {
    // og:title, else twitter:title, else <title>.
    QString title;
    // og:description, else <meta name=description>, else twitter:description.
    QString description;
    // The first of og:image (then og:image:secure_url, og:image:url), twitter:image (then
    // twitter:image:src) and <link rel=image_src> that resolves to an http or https address.
    QUrl imageURL;
    // From <meta name=author>, article:author, parsely-author, sailthru.author, dc.creator and the
    // "author" of JSON-LD items, in that order; without repeats (ignoring case) and without
    // addresses, which some sites give in place of a name.
    QStringList authors;
    // <link rel=canonical>, else og:url; http or https only.
    QUrl canonicalURL;
    // The article's paragraphs, separated by blank lines; at most maxBodyTextLength UTF-16 units.
    QString bodyText;

    static constexpr qsizetype maxBodyTextLength = 200'000;

    // The text fields have entities decoded, runs of white space collapsed to one space, control
    // characters dropped and no white space at either end. Addresses are resolved against pageURL
    // and the page's <base href>. The encoding comes from a byte order mark, else the charset of
    // contentTypeHeader, else the page's own <meta> declaration, else UTF-8; bytes invalid in it
    // become U+FFFD.
    static PageMetadata fromHtml(const QByteArray& html, const QUrl& pageURL,
                                 const QByteArray& contentTypeHeader = {});
};
