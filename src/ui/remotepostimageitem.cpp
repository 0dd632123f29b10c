/*
 * Loads a picture for a URL at the pixel size the item covers and draws it as one textured scene
 * graph node. A URL change goes through reload(), which resets the state and calls load() as soon
 * as the item has a size; load() resumes after the request and hands its picture to setImage().
 * Size, window and fill changes meet in sizeChanged(), which either starts the load that was put
 * off or arms the timer behind sharpen(). m_generation ties a running load to the reload it
 * belongs to, and m_imageChanged tells updatePaintNode() to build a new texture.
 */
#include "remotepostimageitem.h"

#include "decodesize.h"
#include "remoteimagerepository.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

RemotePostImageItem::Placement RemotePostImageItem::placement(QSizeF image, QSizeF box,
                                                              bool fills) {
    const double w = image.width();
    const double h = image.height();
    const double boxWidth = box.width();
    const double boxHeight = box.height();
    if (w <= 0 || h <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return {};

    const QRectF whole(0, 0, w, h);
    // An image of 1000×2000 filling a box of 500×600 would be 1000 high, so the top 1200 image
    // rows (2000 × 600 / 1000) are taken and cover the whole box.
    if (fills) {
        const double height = std::max(h, 1.0) * boxWidth / std::max(w, 1.0);
        if (height <= boxHeight)
            return {whole, QRectF(0, 0, boxWidth, height)};
        // Cut off at the bottom by taking only the part of the image that lands inside.
        return {QRectF(0, 0, w, h * boxHeight / height), QRectF(0, 0, boxWidth, boxHeight)};
    }
    // The same image fitted inside gets the scale min(0.5, 0.3) = 0.3, so it is drawn 300×600 and
    // starts at x = 100.
    const double scale = std::min(boxWidth / w, boxHeight / h);
    const double width = w * scale;
    return {whole, QRectF((boxWidth - width) / 2, 0, width, h * scale)};
}

QImage RemotePostImageItem::rounded(const QImage& image, QSizeF box, bool fills, double scale,
                                    double topRadius, double bottomRadius) {
    const Placement where = placement(image.size(), box, fills);
    const QSize pixels = (box * scale).toSize();
    if (where.target.isEmpty() || pixels.isEmpty())
        return {};
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // From here on the painter takes item coordinates, so the box, the radii and the placement
    // need no conversion to pixels.
    painter.scale(scale, scale);
    const QRectF r(QPointF(), box);
    // Each radius is held to half the width and half the height, so neighbouring arcs can meet but
    // not overlap.
    const double top = std::min({topRadius, r.width() / 2, r.height() / 2});
    const double bottom = std::min({bottomRadius, r.width() / 2, r.height() / 2});
    // Circular corners, as the card's own outline draws them.
    QPainterPath path;
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    // Qt counts arc angles counter-clockwise from three o'clock, so each sweep of -90 keeps the
    // outline running clockwise.
    path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottom);
    path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0,
               -90);
    path.lineTo(r.left() + bottom, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(r.left(), r.top() + top);
    path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    painter.setClipPath(path);
    painter.drawImage(where.target, image, where.source);
    return result;
}

RemotePostImageItem::RemotePostImageItem(QQuickItem* parent)
    : QQuickItem(parent) {
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents);
    m_roundingTimer.setSingleShot(true);
    m_roundingTimer.setInterval(120);
    connect(&m_roundingTimer, &QTimer::timeout, this, &RemotePostImageItem::prepareRounded);
    m_sharpeningTimer.setSingleShot(true);
    m_sharpeningTimer.setInterval(sharpeningDelayMs);
    connect(&m_sharpeningTimer, &QTimer::timeout, this, &RemotePostImageItem::sharpen);
}

RemotePostImageItem::~RemotePostImageItem() {
    m_waiting.cancel();
}

void RemotePostImageItem::setTopCornerRadius(double radius) {
    if (radius == m_topCornerRadius)
        return;
    m_topCornerRadius = radius;
    emit cornerRadiusChanged();
    prepareRounded();
}

void RemotePostImageItem::setBottomCornerRadius(double radius) {
    if (radius == m_bottomCornerRadius)
        return;
    m_bottomCornerRadius = radius;
    emit cornerRadiusChanged();
    prepareRounded();
}

// Redraws at once, which makes a pending timer redundant. Without radii or without a picture the
// drawing becomes null, and updatePaintNode() falls back to m_image.
void RemotePostImageItem::prepareRounded() {
    m_roundingTimer.stop();
    m_rounded = isRounded() && !m_image.isNull()
                    ? rounded(m_image, size(), m_fillsAvailableSpace,
                              window() ? window()->effectiveDevicePixelRatio() : 1.0,
                              m_topCornerRadius, m_bottomCornerRadius)
                    : QImage();
    m_imageChanged = true;
    update();
}

void RemotePostImageItem::setUrl(const QUrl& url) {
    // m_started lets the first call through even when the URL equals the empty default; afterwards
    // setting the same URL does not load again.
    if (url == m_url && m_started)
        return;
    const bool changed = url != m_url;
    m_url = url;
    if (changed)
        emit urlChanged();
    // From QML, the first load waits for every property to be set.
    if (isComponentComplete())
        reload();
}

void RemotePostImageItem::setFillsAvailableSpace(bool fills) {
    if (fills == m_fillsAvailableSpace)
        return;
    m_fillsAvailableSpace = fills;
    emit fillsAvailableSpaceChanged();
    if (isRounded())
        prepareRounded();
    // Filling the width may need more pixels than fitting inside did.
    sizeChanged();
    update();
}

void RemotePostImageItem::componentComplete() {
    QQuickItem::componentComplete();
    // An item whose URL was never set is reloaded too, and so ends as Failed instead of staying at
    // Loading.
    if (!m_started)
        reload();
}

void RemotePostImageItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move changes nothing here, since the node's rectangles are in item coordinates.
    if (newGeometry.size() == oldGeometry.size())
        return;
    // The first drawing at once; redrawing waits until a resize has settled.
    if (isRounded() && !m_image.isNull())
        m_rounded.isNull() ? prepareRounded() : m_roundingTimer.start();
    sizeChanged();
    update();
}

void RemotePostImageItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Another window or screen may have more pixels to the point.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        sizeChanged();
}

QSize RemotePostImageItem::drawnBox() const {
    const double ratio =
        window() ? window()->effectiveDevicePixelRatio() : qGuiApp->devicePixelRatio();
    return DecodeSize::box(size(), ratio);
}

// False while no picture is held, so resizing after a failed first load starts no new request.
bool RemotePostImageItem::needsSharperImage() const {
    return !m_image.isNull() &&
           !DecodeSize::covers(m_image.size(), DecodeSize::forBox(m_originalSize, drawnBox(),
                                                                  m_fillsAvailableSpace));
}

void RemotePostImageItem::sizeChanged() {
    if (m_waitingForSize) {
        const QSize box = drawnBox();
        if (box.isEmpty())
            return;
        // Cleared before loading, so that further size changes do not start a second load. Until
        // the first picture arrives they have no effect here; load() compares the sizes itself
        // when it ends.
        m_waitingForSize = false;
        load(m_url, box, m_generation);
        return;
    }
    // Each change while the size moves starts the wait again; shrinking asks for nothing.
    if (needsSharperImage())
        m_sharpeningTimer.start();
}

// Checks again because the item may have shrunk during the delay. The generation stays as it is,
// since the URL does, and the current picture remains on screen until the sharper one arrives.
void RemotePostImageItem::sharpen() {
    if (needsSharperImage())
        load(m_url, drawnBox(), m_generation);
}

void RemotePostImageItem::reload() {
    m_started = true;
    // Raised before the cancellation, so that a load resumed by it finds itself outdated and does
    // not report Failed for the new URL.
    ++m_generation;
    m_waiting.cancel();
    // A cancelled token stays cancelled and would end the next request too, so each reload starts
    // with a fresh one.
    m_waiting = CancellationToken();
    m_sharpeningTimer.stop();
    m_waitingForSize = false;
    setImage({});
    m_originalSize = {};
    setStatus(Loading);
    if (m_url.isEmpty() || !m_url.isValid()) {
        setStatus(Failed);
        return;
    }
    // Laid out later (a layout sizes its items after creating them): loaded once it has a size.
    const QSize box = drawnBox();
    if (box.isEmpty()) {
        m_waitingForSize = true;
        return;
    }
    load(m_url, box, m_generation);
}

// Callers drop the returned task: the coroutine starts at once and carries on by itself after it
// suspends. Its parameters are values because it outlives the call, and m_url may change
// meanwhile.
QCoro::Task<> RemotePostImageItem::load(QUrl url, QSize box, quint64 generation) {
    const QPointer<RemotePostImageItem> self(this);
    RemoteImageRepository::Picture picture;
    bool failed = false;
    try {
        QCoro::Task<RemoteImageRepository::Picture> request =
            RemoteImageRepository::shared().image(url, box, m_fillsAvailableSpace, m_waiting);
        picture = co_await std::move(request);
    } catch (...) {
        // Cancellation ends up here as well as network and decoding errors; the checks below
        // decide whether it still matters.
        failed = true;
    }
    // Gone, or showing another URL by now: this result belongs to nobody.
    if (!self || m_generation != generation)
        co_return;
    // A sharper decode that failed leaves the picture shown as it is.
    if (!m_image.isNull() && (failed || DecodeSize::covers(m_image.size(), picture.image.size())))
        co_return;
    // A failure gets this far only when no picture is held, so Failed does not replace a visible
    // one.
    if (failed) {
        setStatus(Failed);
        co_return;
    }
    // Set before the image, because handlers of imageSizeChanged() may resize the item, and
    // needsSharperImage() then compares against this size.
    m_originalSize = picture.originalSize;
    setImage(picture.image);
    setStatus(Ready);
    // The item may have grown while this was decoded.
    if (needsSharperImage())
        m_sharpeningTimer.start();
}

void RemotePostImageItem::setImage(const QImage& image) {
    if (image.isNull() && m_image.isNull())
        return;
    const QSize oldSize = m_image.size();
    m_image = image;
    m_imageChanged = true;
    // Runs for an empty picture too, which clears the rounded drawing of the previous one.
    if (isRounded())
        prepareRounded();
    if (m_image.size() != oldSize)
        emit imageSizeChanged();
    update();
}

void RemotePostImageItem::setStatus(Status status) {
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

// Qt calls this while the main thread is blocked, which is why the item's members can be read here
// even with a separate render thread.
QSGNode* RemotePostImageItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(oldNode);
    const bool useRounded = isRounded() && !m_rounded.isNull();
    const QImage& picture = useRounded ? m_rounded : m_image;
    // The rounded drawing already contains the crop and the offset, so all of it maps onto the
    // whole item.
    const Placement where =
        useRounded ? Placement{QRectF(QPointF(), m_rounded.size()), QRectF(QPointF(), size())}
                   : placement(m_image.size(), size(), m_fillsAvailableSpace);
    if (picture.isNull() || where.target.isEmpty() || !window()) {
        // Returning null does not free the old node; that is left to this method.
        delete node;
        return nullptr;
    }
    // A new picture gets a new node, which owns its texture; otherwise only the geometry moves.
    if (node && m_imageChanged) {
        delete node;
        node = nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setTexture(window()->createTextureFromImage(picture));
        node->setFiltering(QSGTexture::Linear);
    }
    m_imageChanged = false;
    node->setSourceRect(where.source);
    node->setRect(where.target);
    return node;
}
