#pragma once

#include <QObject>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

// Paragraph formatting that text items cannot set from QML: the reading text's line spacing.
class ReadingTextFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Lines `spacing` points apart in every paragraph of the item's document.
    Q_INVOKABLE static void setLineSpacing(QQuickTextDocument* document, double spacing);
};
