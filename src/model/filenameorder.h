#pragma once

#include <QLocale>
#include <QString>

// The order file browsers give names: runs of digits compare by numeric value ("9" before "10"),
// letters alphabetically ("a" before "B", "Z" before "ZA"), and letter case decides only between
// names that are otherwise equal. Row ids are ordered this way wherever the board is arranged.
namespace FileNameOrder {

// Negative, zero or positive as a sorts before, with or after b.
int compare(const QString& a, const QString& b);
inline bool lessThan(const QString& a, const QString& b) {
    return compare(a, b) < 0;
}

// The locale the comparison follows: the user's, or en_US where the process runs under the C or
// POSIX locale (the collator would otherwise compare bytes: "10" before "9", "B" before "a").
QLocale collationLocale(const QLocale& system = QLocale::system());

} // namespace FileNameOrder
