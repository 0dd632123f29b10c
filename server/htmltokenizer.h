#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// A forgiving HTML tokenizer that accepts what browsers accept: tag and attribute names in any
// case, attributes quoted either way, unquoted or without a value, unclosed tags and stray "<".
// Like a browser, it drops a tag that the input ends inside. It builds no tree, so nesting depth
// costs nothing, and it reads each character a bounded number of times, so any input costs linear
// time.
class HtmlTokenizer {
public:
    enum class Kind { StartTag, EndTag, Text, RawText, End };

    struct Attribute {
        QString name;  // lower case
        QString value; // entities decoded
    };

    struct Token {
        Kind kind = Kind::End;
        // Tags: the name in lower case. RawText: the element whose content it is.
        QString name;
        QList<Attribute> attributes; // start tags only, in source order, duplicates kept
        bool selfClosing = false;
        // Text: entities decoded. RawText: the content of script, style and the like as written;
        // of title and textarea with entities decoded.
        QString text;

        // The value of the first attribute with this lower-case name; empty when it is missing.
        QString attribute(QStringView name) const;
    };

    // The tokenizer reads html in place: it must outlive the tokenizer.
    explicit HtmlTokenizer(QStringView html)
        : m_html(html) {}
    explicit HtmlTokenizer(QString&&) = delete;

    // The next token, or one of kind End. Comments, doctypes and processing instructions are
    // skipped.
    Token next();

    // Named (the common ones) and numeric character references. Named ones need their ";";
    // numeric ones that are zero, surrogates or beyond Unicode become U+FFFD.
    static QString decodeEntities(QStringView text);

private:
    QChar at(qsizetype index) const { return index < m_html.size() ? m_html[index] : QChar(); }
    bool readTag(Token& token, bool endTag);
    qsizetype rawTextEnd() const;
    void skipComment();
    void skipBogusComment(qsizetype from);

    QStringView m_html;
    qsizetype m_pos = 0;
    QString m_rawTextOf; // set after a start tag whose content is not markup
};
