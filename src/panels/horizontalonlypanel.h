#pragma once

#include "plotboardpanel.h"

// The sidebar panel: full height, moved only sideways. With the vertical lock on, moves keep the
// panel's y (and frame changes its height) and keep 64 points on screen at an outer screen edge;
// the application changes y and height through setFrameIgnoringLock.
class HorizontalOnlyPanel : public PlotboardPanel {
    Q_OBJECT

public:
    using PlotboardPanel::PlotboardPanel;

    bool locksVerticalMovement = false;
    bool allowsHorizontalDragging = true;
    std::function<void()> onHorizontalDragEnded;

    void setFrameOrigin(QPointF origin) override;
    void setFrame(const QRectF& frame) override;

protected:
    void moveEvent(QMoveEvent* event) override;
};

// The ad-read panel: like the sidebar, but its height is the user's to change.
class AdReadPanel : public PlotboardPanel {
    Q_OBJECT

public:
    using PlotboardPanel::PlotboardPanel;

    bool locksVerticalMovement = false;

    void setFrameOrigin(QPointF origin) override;
    void setFrame(const QRectF& frame) override;

protected:
    void moveEvent(QMoveEvent* event) override;
};

// The grid panel: a double-click anywhere goes to onDoubleClick; its toolbar strip reports where
// the user drags its left edge.
class ExpandedPlotboardPanel : public PlotboardPanel {
    Q_OBJECT

public:
    using PlotboardPanel::PlotboardPanel;

    std::function<void()> onDoubleClick;
    std::function<void(double x)> onHorizontalDrag;

protected:
    bool event(QEvent* event) override;
};

// The settings panel: an ordinary panel the user moves by its background.
class SettingsPanel : public PlotboardPanel {
    Q_OBJECT

public:
    using PlotboardPanel::PlotboardPanel;
};
