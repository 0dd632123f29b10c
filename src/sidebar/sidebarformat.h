#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Texts and measures the sidebar derives from the model: the host badge, post counts, the width
// of the add button and the hosts the footer offers.
class SidebarFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The names in a post's users field, trimmed, blanks dropped, joined with ", ", upper-cased.
    Q_INVOKABLE static QString badgeText(const QString& users);
    // The grid's badge: the names split at commas, empty pieces dropped, each trimmed of spaces
    // and tabs only (so a piece of blanks stays, as an empty name), joined with ", ", upper-cased.
    Q_INVOKABLE static QString gridBadgeText(const QString& users);
    // "1 post", "{n} posts".
    Q_INVOKABLE static QString postCountText(int count);
    // The button text measured in the bold 12-point system font, rounded up, plus 26.
    Q_INVOKABLE static int addPageButtonWidth(const QString& text);
    // The text on the add button.
    Q_INVOKABLE static QString addPageButtonText(bool hasPageLink);
    // The jump buttons for the chosen person: a list of {person, label, isAvailable}.
    Q_INVOKABLE static QVariantList jumpOptions(const QString& selectedPerson);
};
