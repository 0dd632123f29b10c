/*
 * Turns what a drag carries into importable images: one step picks a data format, one tells
 * whether the drag holds anything usable, and one builds the payloads. The last two share the same
 * file test, which reads the disk. Image data and files are alternatives, so a drag with both
 * yields a single image, made from the data.
 */
#include "droppedimageimport.h"

#include "imagepayload.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>

namespace {

Q_LOGGING_CATEGORY(dropLog, "plotboard.drop")

bool isImageFile(const QString& path) {
    const QFileInfo info(path);
    // A folder named shots.png would match by extension below, so only an existing regular file
    // goes on.
    if (!info.isFile())
        return false;
    // Either the name or the bytes say image; the bytes then decide the type sent.
    const QMimeDatabase types;
    return types.mimeTypeForFile(info, QMimeDatabase::MatchExtension)
               .name()
               .startsWith(u"image/") ||
           types.mimeTypeForFile(info, QMimeDatabase::MatchContent).name().startsWith(u"image/");
}

} // namespace

namespace DroppedImageImport {

QString imageDataFormat(const QStringList& formats) {
    if (formats.contains(QStringLiteral("image/png")))
        return QStringLiteral("image/png");
    for (const QString& format : formats)
        if (format.startsWith(u"image/"))
            return format;
    // Qt's own image type does not start with image/, so the loop above cannot find it.
    return formats.contains(QStringLiteral("application/x-qt-image"))
               ? QStringLiteral("application/x-qt-image")
               : QString();
}

bool offersImages(const QStringList& formats, const QList<QUrl>& urls) {
    if (!imageDataFormat(formats).isEmpty())
        return true;
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) {
        return url.isLocalFile() && isImageFile(url.toLocalFile());
    });
}

QList<DroppedPlotboardImage> images(const QByteArray& imageData, const QList<QUrl>& urls,
                                    qint64 readLimit) {
    if (!imageData.isEmpty())
        return {ImagePayload::fromData(imageData)};
    QList<DroppedPlotboardImage> images;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile() || !isImageFile(url.toLocalFile()))
            continue;
        // Caught per file, so one that fails is logged and the rest are still imported.
        try {
            images.append(ImagePayload::fromFile(url.toLocalFile(), readLimit));
        } catch (const std::exception& error) {
            qCWarning(dropLog) << error.what();
        }
    }
    return images;
}

} // namespace DroppedImageImport
