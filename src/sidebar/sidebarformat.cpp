/*
 * Turns model values into the strings, the button width and the option list that the QML sidebar
 * shows. No function keeps state, so calls need no order; only the width reads something beyond
 * its argument, the application font.
 */
#include "sidebarformat.h"

#include "personjumpoption.h"
#include "settingsperson.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QVariantMap>

#include <cmath>

QString SidebarFormat::badgeText(const QString& users) {
    QStringList names;
    for (const QString& part : users.split(u','))
        if (const QString name = part.trimmed(); !name.isEmpty())
            names.append(name);
    return names.join(QStringLiteral(", ")).toUpper();
}

QString SidebarFormat::gridBadgeText(const QString& users) {
    QStringList names;
    // The two badges part ways on blank pieces: "a, ,b" gives "A, , B" here but "A, B" in
    // badgeText.
    for (QString part : users.split(u',', Qt::SkipEmptyParts)) {
        while (part.startsWith(u' ') || part.startsWith(u'\t'))
            part.remove(0, 1);
        while (part.endsWith(u' ') || part.endsWith(u'\t'))
            part.chop(1);
        names.append(part);
    }
    return names.join(QStringLiteral(", ")).toUpper();
}

QString SidebarFormat::postCountText(int count) {
    return count == 1 ? QStringLiteral("1 post") : QStringLiteral("%1 posts").arg(count);
}

int SidebarFormat::addPageButtonWidth(const QString& text) {
    // Sizes are points, which the views draw as logical pixels.
    QFont font = QGuiApplication::font();
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    // Rounding up before the fixed 26 is added keeps a fraction of the text from being lost: 61.2
    // becomes 62, then 88.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 26;
}

QString SidebarFormat::addPageButtonText(bool hasPageLink) {
    return hasPageLink ? QStringLiteral("Add Page") : QStringLiteral("Add Current Page");
}

QVariantList SidebarFormat::jumpOptions(const QString& selectedPerson) {
    // Text that names no known person falls back to other, so the list is still built.
    const SettingsPerson selected =
        SettingsPerson::fromRawValue(selectedPerson).value_or(SettingsPerson::other);
    QVariantList list;
    for (const PersonJumpOption& option : PersonJumpOption::options(selected))
        list.append(QVariantMap{{QStringLiteral("person"), option.person.rawValue()},
                                {QStringLiteral("label"), option.person.rawValue()},
                                {QStringLiteral("isAvailable"), option.isAvailable}});
    return list;
}
