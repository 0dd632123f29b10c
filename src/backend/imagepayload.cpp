/*
 * Recognises images by their leading bytes, wraps dropped data or files with a name and type, and
 * shrinks what is too large to send. The type comes from the bytes even when a file name suggests
 * another. prepare() takes the wrapped image and decodes it only when it exceeds the limit, then
 * tries smaller JPEG versions until one fits.
 */
#include "imagepayload.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <stdexcept>

namespace ImagePayload {

QString inferredMimeType(const QByteArray& data) {
    const QByteArray head = data.left(12);
    if (head.startsWith("\x89PNG"))
        return QStringLiteral("image/png");
    if (head.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (head.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    // RIFF is a container that other formats such as WAV use too, so the form name in bytes 8 to
    // 11 must also match.
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return QStringLiteral("image/png");
}

QString fileExtension(const QByteArray& data) {
    const QString type = inferredMimeType(data);
    if (type == u"image/jpeg")
        return QStringLiteral("jpg");
    if (type == u"image/gif")
        return QStringLiteral("gif");
    if (type == u"image/webp")
        return QStringLiteral("webp");
    return QStringLiteral("png");
}

DroppedPlotboardImage fromData(const QByteArray& data) {
    return {data, QStringLiteral("dropped-image.") + fileExtension(data), inferredMimeType(data)};
}

DroppedPlotboardImage fromFile(const QString& path, qint64 readLimit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("The dropped file could not be read: %1")
                                     .arg(file.errorString())
                                     .toStdString());
    // A negative limit reads everything. With a limit of 10, a 50-byte file yields 11 bytes, so
    // the size alone tells the caller that the limit was passed.
    const QByteArray data = readLimit < 0 ? file.readAll() : file.read(readLimit + 1);
    // A read that fails midway still returns the bytes it got, so the error has to be asked for
    // separately.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("The dropped file could not be read: %1")
                                     .arg(file.errorString())
                                     .toStdString());
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        name = QStringLiteral("dropped-image.") + fileExtension(data);
    return {data, name, inferredMimeType(data)};
}

std::optional<Payload> prepare(const DroppedPlotboardImage& image, qsizetype maxBytes) {
    if (image.data.size() <= maxBytes)
        return Payload{image.data, image.mimeType, 0};

    // The reader works out the format from the content; the declared MIME type plays no part in
    // decoding.
    QBuffer buffer;
    buffer.setData(image.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QImage source = reader.read(); // Qt's allocation limit refuses decompression bombs
    if (source.isNull())
        return std::nullopt;
    const int width = source.width();
    const int height = source.height();
    const int longest = std::max(width, height);

    Payload payload{image.data, image.mimeType, 0};
    // Starting at the smaller of the two keeps a small image from being enlarged. A 4096×3072
    // source is tried at 2048×1536, 1024×768, 512×384 and 256×192; the next bound, 128, is below
    // minSide and ends the loop. A 1500-pixel side gives 1500, 750 and 375.
    int bound = std::min(maxSide, longest);
    while (payload.data.size() > maxBytes && bound >= minSide) {
        const double scale = std::min(double(bound) / longest, 1.0);
        // A very narrow image could round down to 0 pixels, which makes a null image that cannot
        // be painted; 10000×3 at bound 256 becomes 256×1.
        const int targetWidth = std::max(1, int(scale * width));
        const int targetHeight = std::max(1, int(scale * height));
        // Always from the source, never from the previous pass; transparency becomes white.
        QImage target(targetWidth, targetHeight, QImage::Format_RGB888);
        target.fill(Qt::white);
        QPainter painter(&target);
        painter.drawImage(0, 0,
                          source.scaled(targetWidth, targetHeight, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation));
        // Painting has to be finished before the writer reads the pixels.
        painter.end();

        QByteArray jpeg;
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "jpeg");
        writer.setQuality(jpegQuality);
        if (!writer.write(target))
            return std::nullopt;
        // The result replaces the payload even when it is still too large, since the loop
        // condition and the final check both measure this latest attempt.
        payload = {jpeg, QStringLiteral("image/jpeg"), payload.encodings + 1};
        bound /= 2;
    }
    if (payload.data.size() > maxBytes)
        return std::nullopt;
    return payload;
}

} // namespace ImagePayload
