/*
 * Draws picture cards with QPainter into an in-memory image and returns them as PNG bytes. Both
 * renderers take their accent colour from a hash of the seed and keep no state between calls. The
 * post card measures its text before the image is made, because its height follows from the text,
 * while the other card derives its margin and fonts from the width it is given.
 */
#include "cardimage.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <array>

namespace CardImage {

namespace {

// The first byte of the seed's SHA-1 picks the colour, so it is the same in every process. A byte
// of 43 gives 43 % 8 = 3, the entry 0xb45309. Reordering or resizing the palette recolours the
// cards of existing seeds.
QColor seededColor(const QString& seed) {
    static constexpr std::array<QRgb, 8> palette = {0x1d4ed8, 0x7c3aed, 0xbe185d, 0xb45309,
                                                    0x047857, 0x0e7490, 0x4338ca, 0x9f1239};
    const QByteArray digest = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha1);
    return QColor(palette[static_cast<unsigned char>(digest[0]) % palette.size()]);
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QFont font(int pixelSize, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace

QByteArray renderPost(const QString& handle, const QString& text, const QString& seed) {
    const int width = 1080;
    const int margin = 72;
    const QString shown = text.left(600);
    // As tall as its text, as a screenshot of a post is: the header, the text, the footer.
    const int textTop = margin + 120 + 60;
    // Font, width and flags must match those of the drawText for the body below, or the measured
    // height no longer fits the wrapped lines. The 4000 only gives the measurement room to grow.
    const QRect textBounds =
        QFontMetrics(font(56)).boundingRect(QRect(0, 0, width - 2 * margin, 4000),
                                            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    // The fixed parts add up to 252 + 48 + 144 = 444, so a text 600 high gives 1044. Text higher
    // than 906 reaches the limit of 1350 and is clipped by its rectangle.
    const QSize size(width, std::clamp(textTop + textBounds.height() + 48 + 2 * margin, 540, 1350));
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the whole area is painted before anything else.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    const QRect avatar(margin, margin, 120, 120);
    painter.setPen(Qt::NoPen);
    painter.setBrush(seededColor(seed));
    painter.drawEllipse(avatar);
    painter.setPen(Qt::white);
    painter.setFont(font(56, true));
    painter.drawText(avatar, Qt::AlignCenter, handle.left(1).toUpper());

    const int nameX = avatar.right() + 32;
    painter.setPen(QColor(0x0f, 0x14, 0x19));
    painter.setFont(font(44, true));
    painter.drawText(QRect(nameX, margin + 4, size.width() - nameX - margin, 60),
                     Qt::AlignLeft | Qt::AlignVCenter, handle.left(40));
    painter.setPen(QColor(0x53, 0x64, 0x71));
    painter.setFont(font(36));
    painter.drawText(QRect(nameX, margin + 64, size.width() - nameX - margin, 50),
                     Qt::AlignLeft | Qt::AlignVCenter, u'@' + handle.left(40));

    painter.setPen(QColor(0x0f, 0x14, 0x19));
    painter.setFont(font(56));
    // This rectangle ends exactly at the footer's line, two margins above the bottom edge, so long
    // text cannot run into the footer.
    painter.drawText(QRect(margin, avatar.bottom() + 60, size.width() - 2 * margin,
                           size.height() - avatar.bottom() - 60 - 2 * margin),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);

    painter.setPen(QColor(0xcf, 0xd9, 0xde));
    painter.drawLine(margin, size.height() - 2 * margin, size.width() - margin,
                     size.height() - 2 * margin);
    painter.setPen(QColor(0x53, 0x64, 0x71));
    painter.setFont(font(32));
    painter.drawText(QRect(margin, size.height() - 2 * margin, size.width() - 2 * margin, margin),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Post on X"));
    painter.end();
    return png(image);
}

// The width must be at least 34, or the subtitle's font would get a pixel size of 0, which QFont
// does not accept.
QByteArray render(const QString& title, const QString& subtitle, const QString& seed, QSize size) {
    const QColor base = seededColor(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, base.lighter(115));
    gradient.setColorAt(1, base.darker(140));
    painter.fillRect(image.rect(), gradient);

    const int margin = size.width() / 15;
    // At 1200 by 630 the margin is 80 and the title may fill y 80 to 470. The subtitle's band
    // starts at 630 - 160 = 470, so the two never overlap.
    const QRect textArea(margin, margin, size.width() - 2 * margin, size.height() - 3 * margin);
    painter.setFont(font(size.width() / 17, true));
    painter.setPen(Qt::white);
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title.left(300));

    painter.setFont(font(size.width() / 34));
    painter.setPen(QColor(255, 255, 255, 200));
    painter.drawText(QRect(margin, size.height() - 2 * margin, size.width() - 2 * margin, margin),
                     Qt::AlignLeft | Qt::AlignVCenter, subtitle.left(120));
    painter.end();
    return png(image);
}

} // namespace CardImage
