/*
 * Sets the distance between lines throughout a text document.
 */
#include "readingtextformat.h"

#include <QQuickTextDocument>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

void ReadingTextFormat::setLineSpacing(QQuickTextDocument* document, double spacing) {
    if (!document || !document->textDocument())
        return;
    QTextCursor cursor(document->textDocument());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    // Merging changes the line height alone and keeps the other block formatting, such as
    // alignment.
    cursor.mergeBlockFormat(format);
}
