#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Colour helpers for the views.
class Colors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The sponsor colour of an ad read from its hex text; black for text that is not hex.
    Q_INVOKABLE QColor fromHex(const QString& hex) const;
    // Black or white, whichever reads on that sponsor colour: black when its brightness
    // (299 R + 587 G + 114 B) / 1000 is above 150.
    Q_INVOKABLE QColor textColor(const QString& hex) const;
};
