#pragma once

#include "screendescription.h"

#include <QQuickView>

#include <functional>
#include <optional>

// A borderless floating panel holding QML content, placed in panel coordinates (origin at the
// bottom-left, y up). Frameless, a tool window that stays on top, transparent, and not deleted when
// closed: the application delegate reuses it.
class PlotboardPanel : public QQuickView {
    Q_OBJECT

public:
    enum class Kind { normal, nonActivating };

    PlotboardPanel(QQmlEngine* engine, Kind kind = Kind::normal, QWindow* parent = nullptr);

    QRectF frame() const;
    // Sets all four values, whatever lock the panel has.
    void setFrameIgnoringLock(const QRectF& frame);
    virtual void setFrame(const QRectF& frame);
    virtual void setFrameOrigin(QPointF origin);

    // The screen the panel is on, in panel coordinates.
    std::optional<ScreenDescription> screenDescription() const;

    // True while the panel itself is applying a frame (so its own events can be told apart).
    bool isApplyingFrame() const { return m_applying; }
    // The frame as the panel itself last set it (or as the user left it).
    QRectF lockedFrame() const { return m_settledFrame.isValid() ? m_settledFrame : frame(); }

    // Called when the panel is being closed.
    std::function<void()> windowWillClose;

    // Called while the user resizes the panel from an edge: the size it may have.
    std::function<QSizeF(QSizeF proposed)> willResize;

protected:
    // For panels that move only sideways: the origin kept at the current y (and on screen), and
    // a move the window system made on its own put back to that rule.
    void setLockedFrameOrigin(QPointF origin);
    void restoreLockedOriginAfterMove();

    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_applying = false;
    QRectF m_settledFrame; // the frame before the user's or the system's change
};
