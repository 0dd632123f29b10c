#pragma once

#include "plotboardrow.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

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

    QList<PlotboardRow> m_rows;   // the board the texts below were made for
    std::vector<QString> m_texts; // its posts' searchable texts, row by row
};
