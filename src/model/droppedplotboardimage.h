#pragma once

#include <QByteArray>
#include <QString>

// An image dropped onto the board, as imported from the drop.
struct DroppedPlotboardImage {
    QByteArray data;
    QString fileName;
    QString mimeType;

    friend bool operator==(const DroppedPlotboardImage&, const DroppedPlotboardImage&) = default;
};
