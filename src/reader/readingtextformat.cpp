#include "readingtextformat.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

bool hasLineSpacing(const QTextBlock& block, double spacing) {
    const QTextBlockFormat format = block.blockFormat();
    return format.lineHeightType() == QTextBlockFormat::LineDistanceHeight &&
           format.lineHeight() == spacing;
}

} // namespace

void ReadingTextFormat::setLineSpacing(QQuickTextDocument* document, double spacing) {
    QTextDocument* text = document ? document->textDocument() : nullptr;
    if (!text)
        return;
    // Changing the format is a change of the text to the item, which calls this again; the
    // whole document gets the format at once, so its first and last paragraph tell.
    if (hasLineSpacing(text->firstBlock(), spacing) && hasLineSpacing(text->lastBlock(), spacing))
        return;
    // By position, not by moving to the end, which would lay the text out first.
    QTextCursor cursor(text);
    cursor.setPosition(0);
    cursor.setPosition(text->characterCount() - 1, QTextCursor::KeepAnchor);
    QTextBlockFormat format;
    format.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}
