/*
 * Works out where the sidebar, grid, ad-read, settings and sending panels may stand, from
 * rectangles and screens passed in; it returns frames and applies none. The y axis points up, so
 * minY is a frame's bottom edge and maxY its top. Dragged and fitted panels pass their left edge
 * through one shared horizontal limit, so fitting, dragging and the locks agree on how far a panel
 * may leave its screen. Nothing is kept between calls: the grid's offset goes in and comes back as
 * a plain value.
 */
#include "panelgeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

using namespace PanelRect;

namespace PanelGeometry {

namespace {

// Both heights, or both y values, count as equal within half a point: the window system rounds.
constexpr double fitTolerance = 0.5;

constexpr double settingsMargin = 12;
constexpr double settingsGap = 10;
constexpr double adReadEdgeMargin = 14;
constexpr double adReadSidebarGap = 10;
constexpr double gridEdgeMargin = 12;

// A card with its gap takes 370 points across and 78 down; both sending functions below build on
// these sums.
constexpr double sendingWidth = 360;
constexpr double sendingHeight = 68;
constexpr double sendingInset = 16;
constexpr double sendingGap = 10;

bool overlapsVertically(const QRectF& a, const QRectF& b) {
    // Strict on both sides, so a screen standing exactly on top of another does not count as its
    // neighbour.
    return maxY(a) > minY(b) && minY(a) < maxY(b);
}

double horizontalOverlap(const QRectF& a, const QRectF& b) {
    return std::max(0.0, std::min(maxX(a), maxX(b)) - std::max(minX(a), minX(b)));
}

} // namespace

// On a lone screen from 0 to 1440, a panel 340 wide may have its left edge from -276 to 1376,
// which leaves 64 points showing at either end.
double constrainedSidebarX(double x, double width, const std::optional<ScreenDescription>& screen,
                           const ScreenList& screens) {
    if (!screen)
        return x;
    const QRectF& frame = screen->frame;
    bool continuesLeft = false;
    bool continuesRight = false;
    for (const ScreenDescription& other : screens) {
        if (other.id == screen->id || !overlapsVertically(other.frame, frame))
            continue;
        // A neighbour lifts the limit on a side only if it reaches further out there, so a panel
        // can cross onto it; the limit on the other side stays.
        continuesLeft = continuesLeft || minX(other.frame) < minX(frame);
        continuesRight = continuesRight || maxX(other.frame) > maxX(frame);
    }
    if (!continuesLeft)
        x = std::max(x, minX(frame) - width + PanelConstants::minimumVisibleSidebarWidth);
    if (!continuesRight)
        x = std::min(x, maxX(frame) - PanelConstants::minimumVisibleSidebarWidth);
    return x;
}

std::optional<ScreenDescription>
intendedScreenForSidebar(const QRectF& sidebar, QPointF mouse, const ScreenList& screens,
                         const std::optional<ScreenDescription>& ownScreen) {
    if (screens.isEmpty())
        return ownScreen;
    // Only x is compared with the panel here; the lookup then needs the mouse inside a screen in
    // both directions, or the choice falls through to the middle.
    if (mouse.x() >= minX(sidebar) && mouse.x() <= maxX(sidebar)) {
        if (auto underMouse = screenContaining(mouse, screens))
            return underMouse;
    }
    // Height is ignored, so of screens stacked above each other the earlier in the list wins.
    const double middle = midX(sidebar);
    for (const ScreenDescription& screen : screens) {
        if (middle >= minX(screen.frame) && middle <= maxX(screen.frame))
            return screen;
    }
    const ScreenDescription* best = &screens.first();
    double bestOverlap = horizontalOverlap(sidebar, best->frame);
    for (const ScreenDescription& screen : screens) {
        const double overlap = horizontalOverlap(sidebar, screen.frame);
        // Strictly greater, so a tie keeps the earlier screen, and a sidebar overlapping none gets
        // the first.
        if (overlap > bestOverlap) {
            best = &screen;
            bestOverlap = overlap;
        }
    }
    return *best;
}

FitDecision fitSidebarToScreen(const QRectF& sidebar, double minimumWidth, bool sidebarMinimized,
                               const ScreenDescription& screen, const ScreenList& screens) {
    const QRectF& visible = screen.visibleFrame;
    const double height =
        sidebarMinimized ? PanelConstants::minimizedSidebarHeight : visible.height();
    // Only height and bottom edge decide whether the sidebar already fits; if so its frame is
    // returned as it is, x and width included.
    const bool heightDiffers = std::abs(sidebar.height() - height) > fitTolerance;
    if (!heightDiffers && std::abs(minY(sidebar) - minY(visible)) <= fitTolerance)
        return {FitDecision::Kind::refitGridOnly, sidebar};

    // The screen's width is applied last and so wins over the minimum width on a narrow screen.
    const double width = std::min(std::max(sidebar.width(), minimumWidth), visible.width());
    const double x = constrainedSidebarX(minX(sidebar), width, screen, screens);
    const QRectF target(x, minY(visible), width, height);
    // A change of height asks for the spring; if only the bottom edge is off, the frame is set
    // directly.
    return {heightDiffers ? FitDecision::Kind::spring : FitDecision::Kind::setFrame, target};
}

QSizeF sidebarWillResize(QSizeF proposed, bool fittingOrAnimating, bool sidebarMinimized,
                         double visibleHeight) {
    // Sizes pass through untouched during a fit or animation; otherwise each step in between would
    // be forced to the final height.
    if (fittingOrAnimating)
        return proposed;
    return {proposed.width(),
            sidebarMinimized ? PanelConstants::minimizedSidebarHeight : visibleHeight};
}

QSizeF adReadWillResize(QSizeF proposed, bool trackerMinimized, double visibleHeight) {
    if (trackerMinimized)
        return {proposed.width(), PanelConstants::minimizedSidebarHeight};
    // The visible height wins over the minimum on a screen lower than 360 points.
    const double height =
        std::min(std::max(proposed.height(), PanelConstants::adReadMinimumHeight), visibleHeight);
    return {proposed.width(), height};
}

QRectF fitAdReadFrame(const QRectF& panel, bool trackerMinimized,
                      std::optional<double> expandedHeight, const ScreenDescription& screen,
                      const ScreenList& screens) {
    const QRectF& visible = screen.visibleFrame;
    // A remembered expanded height wins over the panel's present one, and neither may exceed the
    // visible height.
    const double height = trackerMinimized
                              ? PanelConstants::minimizedSidebarHeight
                              : std::min(visible.height(), expandedHeight.value_or(panel.height()));
    const double width = std::clamp(panel.width(), PanelConstants::adReadMinimumWidth,
                                    PanelConstants::adReadMaximumWidth);
    const double x = constrainedSidebarX(minX(panel), width, screen, screens);
    return {x, minY(visible), width, height};
}

QRectF expandedGridFrame(const QRectF& sidebar, const QRectF& visibleFrame, bool editingGrid,
                         double gridHorizontalOffset) {
    // In edit mode the sidebar is a small tab, so the grid takes the screen's whole width.
    const double right = editingGrid ? maxX(visibleFrame) - gridEdgeMargin
                                     : minX(sidebar) + PanelConstants::expandedGridSidebarUnderlap;
    // The right edge is fixed first and the left edge may come no closer than 64 points to it. In
    // edit mode on a visible frame from 0 to 1440 with offset 0, right is 1428, x is 12 and the
    // width 1416.
    const double x = std::min(right - PanelConstants::minimumVisibleSidebarWidth,
                              minX(visibleFrame) + gridEdgeMargin + gridHorizontalOffset);
    return {x, minY(visibleFrame), right - x, visibleFrame.height()};
}

double gridOffsetAfterDrag(double x, const QRectF& grid, double gridHorizontalOffset,
                           const std::optional<ScreenDescription>& gridScreen,
                           const ScreenList& screens) {
    const double constrained = constrainedSidebarX(x, grid.width(), gridScreen, screens);
    // The right edge stays put during the drag, so the left edge must stop 64 points before it.
    const double newX =
        std::min(maxX(grid) - PanelConstants::minimumVisibleSidebarWidth, constrained);
    // The offset changes by the distance the edge really moved. From x 12 and offset 0, a drag to
    // 100 gives 88, and expandedGridFrame then puts the edge at 12 + 88 = 100 again.
    return gridHorizontalOffset + newX - minX(grid);
}

QPointF settingsPanelOrigin(const std::optional<QRectF>& sidebar, const QRectF& visibleFrame) {
    using PanelConstants::settingsHeight;
    using PanelConstants::settingsWidth;
    // Without a sidebar the visible frame stands in for it: neither side has room, and the limits
    // below bring the panel to the top right corner, inset by the margin.
    const QRectF beside = sidebar.value_or(visibleFrame);
    double x = minX(beside) - settingsWidth - settingsGap;
    if (x < minX(visibleFrame) + settingsMargin)
        x = maxX(beside) + settingsGap;
    double y = maxY(beside) - settingsHeight;
    // The upper limit is applied last, so on a screen too small for both margins the right and top
    // ones hold. std::clamp would be undefined there, with its bounds crossed.
    x = std::min(std::max(x, minX(visibleFrame) + settingsMargin),
                 maxX(visibleFrame) - settingsWidth - settingsMargin);
    y = std::min(std::max(y, minY(visibleFrame) + settingsMargin),
                 maxY(visibleFrame) - settingsHeight - settingsMargin);
    return {x, y};
}

QRectF adReadInitialFrame(const QRectF& visibleFrame, double width,
                          const std::optional<QRectF>& sidebar) {
    QRectF frame(maxX(visibleFrame) - width - adReadEdgeMargin, minY(visibleFrame), width,
                 visibleFrame.height());
    if (sidebar && frame.intersects(*sidebar)) {
        const double leftOfSidebar = minX(*sidebar) - width - adReadSidebarGap;
        // If there is no room left of the sidebar, the panel keeps its place at the right edge and
        // overlaps it.
        if (leftOfSidebar >= minX(visibleFrame) + adReadEdgeMargin)
            frame.moveLeft(leftOfSidebar);
    }
    return frame;
}

int sendingRowsPerColumn(const QRectF& visibleFrame) {
    // The last card needs no gap after it, hence the added gap. A height of 900 gives 878 / 78 =
    // 11.26, so 11 rows.
    const double rows = std::trunc((visibleFrame.height() - 2 * sendingInset + sendingGap) /
                                   (sendingHeight + sendingGap));
    // Written this way round so that NaN also gives one row.
    if (!(rows >= 1))
        return 1;
    // Converting a double beyond the range of int is undefined, so huge heights are capped first.
    return rows >= INT_MAX ? INT_MAX : int(rows);
}

QRectF sendingPanelFrame(int index, const QRectF& visibleFrame,
                         const std::optional<QRectF>& sidebar) {
    const int rows = sendingRowsPerColumn(visibleFrame);
    // Index counts from 0 and fills a column downwards first: with 11 rows, index 13 is column 1,
    // row 2. The row count is at least 1, so the division is sound.
    const int column = index / rows;
    const int row = index % rows;
    // The columns' left edges, up to the one asked for: from the left inset rightwards while a
    // whole column fits, a column that would meet the sidebar moved to its right.
    std::vector<double> columns;
    double x = minX(visibleFrame) + sendingInset;
    while (int(columns.size()) <= column && x + sendingWidth <= maxX(visibleFrame) - sendingInset) {
        // The sidebar blocks a column over its full height, gap included. After the jump x is no
        // longer left of its far edge plus gap, so this branch runs at most once and the loop
        // ends.
        if (sidebar && x < maxX(*sidebar) + sendingGap &&
            x + sendingWidth + sendingGap > minX(*sidebar)) {
            x = maxX(*sidebar) + sendingGap;
            continue;
        }
        columns.push_back(x);
        x += sendingWidth + sendingGap;
    }
    // The modulo matters only when the screen ran out of columns. A visible frame from 0 to 1440
    // without a sidebar holds three, at 16, 386 and 756, so column 3 lands on the first. If none
    // fits, the left inset is used even over the sidebar.
    const double left = columns.empty() ? minX(visibleFrame) + sendingInset
                                        : columns[size_t(column) % columns.size()];
    return {left,
            maxY(visibleFrame) - sendingInset - sendingHeight - (sendingHeight + sendingGap) * row,
            sendingWidth, sendingHeight};
}

QPointF lockedOrigin(QPointF requested, const QRectF& current,
                     const std::optional<ScreenDescription>& screen, const ScreenList& screens) {
    // The requested y is dropped; the width that limits x comes from the current frame.
    return {constrainedSidebarX(requested.x(), current.width(), screen, screens), minY(current)};
}

QRectF lockedSidebarFrame(const QRectF& requested, const QRectF& current) {
    return {minX(requested), minY(current), requested.width(), current.height()};
}

QRectF lockedAdReadFrame(const QRectF& requested, const QRectF& current) {
    return {minX(requested), minY(current), requested.width(), requested.height()};
}

std::optional<ScreenDescription> screenContaining(QPointF point, const ScreenList& screens) {
    // Edges count as inside: a point on a shared edge goes to the earlier screen.
    for (const ScreenDescription& screen : screens) {
        if (screen.frame.contains(point))
            return screen;
    }
    return std::nullopt;
}

std::optional<ScreenDescription> screenIntersecting(const QRectF& rect, const ScreenList& screens) {
    for (const ScreenDescription& screen : screens) {
        // Merely touching edges do not intersect, unlike in screenContaining, and list order
        // decides, not the size of the overlap.
        if (screen.frame.intersects(rect))
            return screen;
    }
    return std::nullopt;
}

} // namespace PanelGeometry
