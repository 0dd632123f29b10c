#pragma once

#include "plotboardrow.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

// Finding a post on the loaded board. A query's words are looked for in what a person reads on a
// card: the post's text, the article's title and teaser, the site, the authors (an X post's
// account too) and the hosts it is assigned to, without regard to case or accents. A post is
// found when every word is found in it. What each post can be found by is folded once and kept
// until the board changes, so a keystroke only scans.
class PostSearch {
public:
    // Case folded, with accents and other combining marks dropped and compatibility forms
    // unfolded: "Café", "CAFE" and "ｃａｆｅ" read alike.
    static QString fold(QStringView text);
    // The words of a query, folded; none for a query of blanks.
    static QStringList terms(QStringView query);
    // Everything a post can be found by, folded, one field a line.
    static QString searchableText(const PlotboardPost& post);

    // The rows with only their posts that hold every term, rows left with none left out;
    // no terms keep the rows as they are.
    QList<PlotboardRow> filter(const QList<PlotboardRow>& rows, const QStringList& terms);

private:
    void index(const QList<PlotboardRow>& rows);
    // The posts (by their place in the board) holding every term.
    std::vector<qsizetype> find(const QStringList& terms) const;
    bool holds(qsizetype post, std::string_view needle) const;

    QList<PlotboardRow> m_rows; // the board the texts below were made for
    // Its posts' searchable texts in UTF-8, row by row, each ended by a line break: one buffer
    // scanned at a time, where a word (never holding a blank) cannot reach from one post into
    // the next.
    std::string m_text;
    std::vector<qsizetype> m_starts;    // where each post's text starts, and the end
    std::vector<qsizetype> m_rowStarts; // each row's first post, and the count

    // The last keystroke's result: what the next one narrows when it only adds to what was
    // typed, and the rows it can hand back unchanged.
    QStringList m_lastTerms;
    std::vector<qsizetype> m_lastFound;
    QList<PlotboardRow> m_lastShown;
    std::vector<qsizetype> m_lastShownAt; // per row of the board: its place in m_lastShown, or -1
};
