#pragma once

#include "cancellation.h"

#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// A post's picture, loaded through the shared RemoteImageRepository. Either it fills the width and
// loses what does not fit at the bottom (X posts, shown as screenshots), or it is fitted inside,
// centred and aligned to the top. Nothing is drawn outside the item. The picture is decoded at
// the size it is drawn in device pixels; once the item has grown past that (a larger card, a
// sharper screen) and the size has settled, it asks for a larger decode.
class RemotePostImageItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool fillsAvailableSpace READ fillsAvailableSpace WRITE setFillsAvailableSpace NOTIFY
                   fillsAvailableSpaceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageSizeChanged)
    // Rounds the item's top or bottom corners, where it sits in a card's corners.
    Q_PROPERTY(double topCornerRadius READ topCornerRadius WRITE setTopCornerRadius NOTIFY
                   cornerRadiusChanged)
    Q_PROPERTY(double bottomCornerRadius READ bottomCornerRadius WRITE setBottomCornerRadius NOTIFY
                   cornerRadiusChanged)

public:
    enum Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    // Where the picture goes: `source` in image pixels, `target` in item coordinates. Both are
    // empty when there is nothing to draw.
    struct Placement {
        QRectF source;
        QRectF target;
    };
    static Placement placement(QSizeF image, QSizeF box, bool fills);
    // The picture as drawn into a box of `box` × `scale` pixels with those corners rounded.
    static QImage rounded(const QImage& image, QSizeF box, bool fills, double scale,
                          double topRadius, double bottomRadius);

    // How long a size must hold before a larger picture is decoded: a slider dragged across the
    // card sizes asks once, at the end.
    static constexpr int sharpeningDelayMs = 200;

    explicit RemotePostImageItem(QQuickItem* parent = nullptr);
    ~RemotePostImageItem() override;

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url);
    bool fillsAvailableSpace() const { return m_fillsAvailableSpace; }
    void setFillsAvailableSpace(bool fills);
    Status status() const { return m_status; }
    QSize imageSize() const { return m_image.size(); }
    double topCornerRadius() const { return m_topCornerRadius; }
    void setTopCornerRadius(double radius);
    double bottomCornerRadius() const { return m_bottomCornerRadius; }
    void setBottomCornerRadius(double radius);

signals:
    void urlChanged();
    void fillsAvailableSpaceChanged();
    void statusChanged();
    void imageSizeChanged();
    void cornerRadiusChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    void reload();
    QCoro::Task<> load(QUrl url, QSize box, quint64 generation);
    void setImage(const QImage& image);
    // The item's size in device pixels.
    QSize drawnBox() const;
    void sizeChanged();
    bool needsSharperImage() const;
    void sharpen();
    void setStatus(Status status);
    bool isRounded() const { return m_topCornerRadius > 0 || m_bottomCornerRadius > 0; }
    void prepareRounded();

    QUrl m_url;
    bool m_fillsAvailableSpace = false;
    Status m_status = Loading;
    QImage m_image;
    QSize m_originalSize;
    // The URL is set but the item has no size yet, so there is nothing to decode for.
    bool m_waitingForSize = false;
    QTimer m_sharpeningTimer;
    // Counts loads, so that a load finishing after the URL changed is recognised and ignored.
    quint64 m_generation = 0;
    // Cancelled when the URL changes or the item goes: a card scrolled past stops its download.
    CancellationToken m_waiting;
    bool m_started = false;
    bool m_imageChanged = false;
    double m_topCornerRadius = 0;
    double m_bottomCornerRadius = 0;
    // With rounded corners the picture is drawn once at the item's size; while the size changes
    // the last drawing is stretched until the size has settled.
    QImage m_rounded;
    QTimer m_roundingTimer;
};
