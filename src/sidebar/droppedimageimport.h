#pragma once

#include "droppedplotboardimage.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

// What an image drag from another application brings: image data in one of its formats, or local
// image files (copied, never opened in place).
namespace DroppedImageImport {

// The drag's best image data format: image/png first, then any other image type; empty if none.
QString imageDataFormat(const QStringList& formats);
// Whether the drag carries something to import: image data or a local image file.
bool offersImages(const QStringList& formats, const QList<QUrl>& urls);
// Image data wins; otherwise every readable local image file, at most readLimit + 1 bytes of each
// (enough for the model to refuse one that is too large). Unreadable files are left out.
QList<DroppedPlotboardImage> images(const QByteArray& imageData, const QList<QUrl>& urls,
                                    qint64 readLimit);

} // namespace DroppedImageImport
