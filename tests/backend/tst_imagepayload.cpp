/*
 * Tests how dropped image bytes get a type and a file name, and how they are made small enough to
 * send. The first tests feed in signatures and a file; the later ones pass generated pictures
 * through fromData() and then prepare(), which either returns the bytes as they are, returns a
 * smaller JPEG, or returns nothing. The limit these tests rely on is 3,000,000 bytes unless a call
 * gives another. Incompressible noise pushes the pictures over it.
 */
#include "imagepayload.h"
#include "testimages.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

using TestImages::encoded;

// A photo-sized image that does not compress: seeded noise.
QImage noise(int width, int height) {
    // The fixed seed gives the same pixels on each run, so sizes and pass counts are repeatable.
    // Random colour bytes leave PNG almost nothing to compress: 4000 x 3000 pixels hold about 36
    // MB of colour data, far above the limit. The top byte stays 0xff, which keeps each pixel
    // opaque.
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

} // namespace

class TestImagePayload : public QObject {
    Q_OBJECT

private slots:
    void types_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("extension");
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n....") << "image/png"
                             << "png";
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0") << "image/jpeg"
                              << "jpg";
        QTest::newRow("gif") << QByteArray("GIF89a") << "image/gif"
                             << "gif";
        // The length is given because the RIFF size field contains zero bytes, and a plain C
        // string would end at the first of them.
        QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << "image/webp"
                              << "webp";
        QTest::newRow("wave is not webp") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << "image/png"
                                          << "png";
        // Eleven bytes, one short of the full WEBP mark that ends at byte twelve. It must fall
        // back to PNG without reading past the end.
        QTest::newRow("short riff") << QByteArray("RIFF\x10\0\0\0WEB", 11) << "image/png"
                                    << "png";
        QTest::newRow("empty") << QByteArray() << "image/png"
                               << "png";
        QTest::newRow("text") << QByteArray("<svg/>") << "image/png"
                              << "png";
        // A signature counts only at the very start; two bytes in front of it are enough to get
        // the fallback.
        QTest::newRow("jpeg signature late") << QByteArray("xx\xff\xd8\xff") << "image/png"
                                             << "png";
    }

    void types() {
        QFETCH(QByteArray, data);
        QFETCH(QString, mimeType);
        QFETCH(QString, extension);
        QCOMPARE(ImagePayload::inferredMimeType(data), mimeType);
        QCOMPARE(ImagePayload::fileExtension(data), extension);
        // Raw bytes bring no name, so one is built from the inferred extension,
        // "dropped-image.jpg" for JPEG data.
        const DroppedPlotboardImage image = ImagePayload::fromData(data);
        QCOMPARE(image.fileName, QStringLiteral("dropped-image.") + extension);
        QCOMPARE(image.mimeType, mimeType);
    }

    void fileImport() {
        QTemporaryDir folder;
        const QString path = folder.filePath("holiday.jpeg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray gif = encoded(noise(8, 8), "GIF");
        // Qt's own GIF support only reads, so the encoder may return nothing. A bare signature
        // with filler is enough then, because the type comes from the leading bytes.
        file.write(gif.isEmpty() ? QByteArray("GIF89a....") : gif);
        file.close();
        const DroppedPlotboardImage image = ImagePayload::fromFile(path);
        QCOMPARE(image.fileName, QStringLiteral("holiday.jpeg"));
        QCOMPARE(image.mimeType, QStringLiteral("image/gif")); // the bytes decide, not the name
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 ImagePayload::fromFile(folder.filePath("gone.png")));
    }

    void smallAndExactPayloadsAreSentUnchanged() {
        const QByteArray small = encoded(noise(20, 20), "PNG");
        const auto payload = ImagePayload::prepare(ImagePayload::fromData(small));
        QVERIFY(payload);
        QCOMPARE(payload->data, small);
        QCOMPARE(payload->mimeType, QStringLiteral("image/png"));
        // Zero encodings shows that the picture was passed through and not compressed again to
        // similar bytes.
        QCOMPARE(payload->encodings, 0);

        QByteArray exactly(3'000'000, 'x');
        // Four bytes replace four, so the length stays at exactly the limit. What follows the
        // signature is no real picture, so shrinking it could not succeed; the limit itself must
        // count as fitting.
        exactly.replace(0, 4, "\x89PNG");
        const auto atLimit = ImagePayload::prepare(ImagePayload::fromData(exactly));
        QVERIFY(atLimit);
        QCOMPARE(atLimit->data.size(), 3'000'000);
    }

    void largePhotoIsShrunk() {
        const QByteArray photo = encoded(noise(4000, 3000), "PNG");
        QVERIFY(photo.size() > 3'000'000);
        const auto payload = ImagePayload::prepare(ImagePayload::fromData(photo));
        QVERIFY(payload);
        QCOMPARE(payload->mimeType, QStringLiteral("image/jpeg"));
        QVERIFY(payload->data.size() <= 3'000'000);
        QCOMPARE(payload->encodings, 1);
        // The longer side goes from 4000 to 2048 and the shorter keeps the ratio: 3000 x 2048 /
        // 4000 = 1536.
        QCOMPARE(QImage::fromData(payload->data, "JPEG").size(), QSize(2048, 1536));

        // With a lower limit the first pass is too large and the second, from the source
        // again, at half the side, fits; the passes stop at the first that fits.
        const auto smaller = ImagePayload::prepare(ImagePayload::fromData(photo), 1'500'000);
        QVERIFY(smaller);
        QCOMPARE(smaller->encodings, 2);
        QCOMPARE(QImage::fromData(smaller->data, "JPEG").size(), QSize(1024, 768));
        // Nothing fits under a tiny limit: at most four encodings, then none.
        QVERIFY(!ImagePayload::prepare(ImagePayload::fromData(photo), 500));
    }

    void transparencyBecomesWhite() {
        QImage transparent(3000, 2000, QImage::Format_ARGB32);
        // JPEG has no alpha channel, so transparent pixels need a background colour before
        // encoding.
        transparent.fill(Qt::transparent);
        QImage noisy = noise(3000, 2000);
        // Half noise (so it needs shrinking), half transparent (so white must show).
        for (int y = 0; y < 1000; ++y)
            memcpy(transparent.scanLine(y), noisy.scanLine(y), size_t(transparent.bytesPerLine()));
        const QByteArray png = encoded(transparent, "PNG");
        QVERIFY(png.size() > 3'000'000);
        const auto payload = ImagePayload::prepare(ImagePayload::fromData(png));
        QVERIFY(payload);
        const QImage result = QImage::fromData(payload->data, "JPEG");
        // Two pixels in from the bottom right, well inside the transparent half. JPEG is lossy,
        // hence a threshold of 240 and not exactly 255.
        const QColor corner = result.pixelColor(result.width() - 2, result.height() - 2);
        QVERIFY2(corner.red() > 240 && corner.green() > 240 && corner.blue() > 240,
                 qPrintable(corner.name()));
    }

    void refusals() {
        // Too large and not an image: nothing to shrink.
        QByteArray notImage(4'000'000, 'z');
        QVERIFY(!ImagePayload::prepare(ImagePayload::fromData(notImage)));
        // A truncated large PNG does not decode either.
        QByteArray truncated = encoded(noise(2500, 2500), "PNG");
        QVERIFY(truncated.size() > 3'000'000);
        // Still above the limit after the cut, so it cannot pass through unchanged and has to be
        // decoded.
        truncated.truncate(3'100'000);
        const auto payload = ImagePayload::prepare(ImagePayload::fromData(truncated));
        // Either outcome is accepted, since a decoder may hand back a partial picture; a payload
        // that does come back must respect the limit.
        QVERIFY(!payload || payload->data.size() <= 3'000'000);
    }
};

QTEST_MAIN(TestImagePayload)
#include "tst_imagepayload.moc"
