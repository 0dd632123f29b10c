#include "filenameorder.h"

#include <QCollator>

namespace FileNameOrder {

QLocale collationLocale(const QLocale& system) {
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

namespace {

QCollator makeCollator() {
    QCollator collator(collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

} // namespace

int compare(const QString& a, const QString& b) {
    // A collator is not safe to share between threads; each thread builds its own once.
    thread_local const QCollator collator = makeCollator();
    return collator.compare(a, b);
}

} // namespace FileNameOrder
