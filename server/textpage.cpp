/*
 * Renders one stored text post as a standalone HTML page, going from the id in the path to a row
 * of the sms table to escaped paragraphs. A malformed id, an unknown row, a row of another type
 * and null content all get the same 404, so the reply does not tell them apart.
 */
#include "textpage.h"

#include "boardstore.h"

#include <QRegularExpression>

namespace TextPage {

HttpReply render(BoardStore& store, const QString& idText) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    const auto notFound = [] {
        return HttpReply::text(404, QStringLiteral("No such text post."));
    };
    // At most 18 digits fit in a signed 64-bit integer, so toLongLong below cannot overflow.
    if (!digits.match(idText).hasMatch())
        return notFound();
    const QList<QVariantHash> rows =
        store.rows(QStringLiteral("sms"), QStringLiteral("id"), idText.toLongLong());
    if (rows.isEmpty())
        return notFound();
    const QVariantHash& row = rows.first();
    if (row.value(QStringLiteral("type")).toString().toLower() != u"text" ||
        row.value(QStringLiteral("content")).isNull())
        return notFound();

    QString paragraphs;
    // A run of blank lines, even with spaces in it, is one break: "a\n \n\nb" gives two
    // paragraphs, not three.
    static const QRegularExpression blankLines(QStringLiteral("\\n\\s*\\n"));
    for (const QString& paragraph :
         row.value(QStringLiteral("content")).toString().trimmed().split(blankLines)) {
        // Escaping comes before the line breaks are put in; the other way round the <br> tags
        // would be escaped too.
        paragraphs += QStringLiteral("<p>") +
                      paragraph.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                      QStringLiteral("</p>\n");
    }
    // The two-argument arg() fills both places in one pass, so a "%1" typed in the post stays as
    // text.
    const QString page =
        QStringLiteral("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>Post %1</title><style>"
                       "body{font:20px/1.5 system-ui,sans-serif;max-width:40em;margin:3em auto;"
                       "padding:0 1em;color:#111}</style></head>\n<body><article>\n%2"
                       "</article></body></html>\n")
            .arg(idText, paragraphs);
    return {200,
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"}},
            page.toUtf8()};
}

} // namespace TextPage
