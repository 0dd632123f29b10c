#pragma once

#include "droppedplotboardimage.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Dropped images: their type by their bytes, their import from a drop, and the payload sent to
// the ingestion endpoint (shrunk under the limit when needed).
namespace ImagePayload {

constexpr qsizetype limit = 3'000'000;
constexpr int maxSide = 2048;
constexpr int minSide = 256;
constexpr int jpegQuality = 85;

// PNG, JPEG, GIF or WebP by signature; "image/png" for anything else.
QString inferredMimeType(const QByteArray& data);
// "jpg", "gif", "webp", otherwise "png".
QString fileExtension(const QByteArray& data);

// A drop delivered as data, or as a copy of a file (read whole; a read error is thrown). With a
// read limit, a larger file yields its first readLimit + 1 bytes, enough to see it is too large.
DroppedPlotboardImage fromData(const QByteArray& data);
DroppedPlotboardImage fromFile(const QString& path, qint64 readLimit = -1);

struct Payload {
    QByteArray data;
    QString mimeType;
    int encodings = 0; // JPEG encodings made (at most four)
};

// The bytes unchanged when within the limit; otherwise the image re-encoded as JPEG at longest
// sides of 2048, 1024, 512 and 256 pixels (or its own side and halves of it) until one fits.
// Absent when the bytes are no image, or nothing fits. Slow: run it off the main thread.
std::optional<Payload> prepare(const DroppedPlotboardImage& image, qsizetype maxBytes = limit);

} // namespace ImagePayload
