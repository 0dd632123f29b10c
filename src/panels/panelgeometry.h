#pragma once

#include "screendescription.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

// Where panels may be and go: pure functions over rectangles and screens, no windows.
namespace PanelGeometry {

// Keeps a panel's left edge so that at least 64 points stay on `screen` at an edge that no
// neighbouring screen (one overlapping it vertically) continues. Without a screen, x unchanged.
double constrainedSidebarX(double x, double width, const std::optional<ScreenDescription>& screen,
                           const ScreenList& screens);

// The screen the sidebar belongs to after a drag: the one under the mouse when the mouse is over
// the panel, else the one holding the panel's middle, else the one it overlaps most; with no
// screens at all, `ownScreen`.
std::optional<ScreenDescription>
intendedScreenForSidebar(const QRectF& sidebar, QPointF mouse, const ScreenList& screens,
                         const std::optional<ScreenDescription>& ownScreen);

// What fitting the sidebar to a screen needs (the caller has already checked that no fit or
// animation is running).
struct FitDecision {
    enum class Kind { refitGridOnly, spring, setFrame };
    Kind kind = Kind::refitGridOnly;
    QRectF target;
};
FitDecision fitSidebarToScreen(const QRectF& sidebar, double minimumWidth, bool sidebarMinimized,
                               const ScreenDescription& screen, const ScreenList& screens);

// The size a user resize of the sidebar ends with: only the width is the user's.
QSizeF sidebarWillResize(QSizeF proposed, bool fittingOrAnimating, bool sidebarMinimized,
                         double visibleHeight);
// The same for the ad-read panel: its height between 360 and the visible height, 88 minimised.
QSizeF adReadWillResize(QSizeF proposed, bool trackerMinimized, double visibleHeight);

// The ad-read panel standing on the bottom of its screen's visible frame.
QRectF fitAdReadFrame(const QRectF& panel, bool trackerMinimized,
                      std::optional<double> expandedHeight, const ScreenDescription& screen,
                      const ScreenList& screens);

// The grid panel: from near the left edge to under the sidebar (to 12 points from the right edge
// in edit mode), never narrower than 64.
QRectF expandedGridFrame(const QRectF& sidebar, const QRectF& visibleFrame, bool editingGrid,
                         double gridHorizontalOffset);
// The grid's horizontal offset after its left edge was dragged to x.
double gridOffsetAfterDrag(double x, const QRectF& grid, double gridHorizontalOffset,
                           const std::optional<ScreenDescription>& gridScreen,
                           const ScreenList& screens);

// Where a new settings panel goes: left of the sidebar, or right of it near the left edge.
QPointF settingsPanelOrigin(const std::optional<QRectF>& sidebar, const QRectF& visibleFrame);
// Where a new ad-read panel goes: bottom right, or left of the sidebar when they would overlap.
QRectF adReadInitialFrame(const QRectF& visibleFrame, double width,
                          const std::optional<QRectF>& sidebar);

// Sending panels: columns of 360 × 68 cards from the top-left of the visible frame, as many
// columns as fit on it beside the sidebar (none over it); past the last, the first again.
int sendingRowsPerColumn(const QRectF& visibleFrame);
QRectF sendingPanelFrame(int index, const QRectF& visibleFrame,
                         const std::optional<QRectF>& sidebar = std::nullopt);

// The vertical lock of the sidebar and ad-read panels.
QPointF lockedOrigin(QPointF requested, const QRectF& current,
                     const std::optional<ScreenDescription>& screen, const ScreenList& screens);
QRectF lockedSidebarFrame(const QRectF& requested, const QRectF& current); // keeps y and height
QRectF lockedAdReadFrame(const QRectF& requested, const QRectF& current);  // keeps y

// The first screen whose frame contains the point; the first whose frame intersects the rect.
std::optional<ScreenDescription> screenContaining(QPointF point, const ScreenList& screens);
std::optional<ScreenDescription> screenIntersecting(const QRectF& rect, const ScreenList& screens);

} // namespace PanelGeometry
