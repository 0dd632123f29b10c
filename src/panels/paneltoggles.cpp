#include "paneltoggles.h"

#include "panelgeometry.h"

#include <algorithm>

using namespace PanelRect;

namespace PanelToggles {

namespace {

// The one-point-wide strip under the sidebar's left edge that the grid grows out of and folds into.
QRectF gridSliver(const QRectF& sidebar, const QRectF& visibleFrame) {
    return {minX(sidebar) + PanelConstants::expandedGridSidebarUnderlap, minY(visibleFrame), 1,
            visibleFrame.height()};
}

// The sidebar keeps its x and width and stands on the bottom of the visible frame.
QRectF standingFrame(const QRectF& frame, const QRectF& visibleFrame, double height) {
    return {minX(frame), minY(visibleFrame), frame.width(), height};
}

} // namespace

ExpansionAction toggleExpandedMode(const State& state) {
    // A minimised sidebar cannot open the grid, but an open grid can still be folded away.
    if (state.isSidebarMinimized && !state.isExpanded)
        return {};
    if (!state.hasSidebar || state.expansionRunning || !state.hasScreen)
        return {};
    const QRectF sliver = gridSliver(state.sidebarFrame, state.visibleFrame);
    if (state.isExpanded && state.hasGridPanel)
        return {ExpansionAction::Kind::collapse, state.gridFrame, sliver};
    // Expanding leaves edit mode first, so the grid opens to its normal width.
    return {ExpansionAction::Kind::expand, sliver,
            PanelGeometry::expandedGridFrame(state.sidebarFrame, state.visibleFrame, false,
                                             state.gridHorizontalOffset)};
}

MinimizeAction toggleSidebarMinimized(const State& state) {
    MinimizeAction action;
    // Leaving edit mode restores the sidebar through the edit-mode resize.
    if (state.isEditingGrid) {
        action.kind = MinimizeAction::Kind::leaveEditMode;
        return action;
    }
    if (state.sidebarAnimationRunning || state.expansionRunning || !state.hasSidebar)
        return action;
    const QRectF visible =
        state.hasScreen ? state.visibleFrame : PanelConstants::fallbackVisibleFrame;
    const QRectF& frame = state.sidebarFrame;
    if (state.isSidebarMinimized) {
        action.kind = MinimizeAction::Kind::restore;
        action.from = frame;
        action.to = standingFrame(frame, visible, visible.height());
    } else if (state.isExpanded) {
        // The minimise follows once the grid has folded away.
        action.kind = MinimizeAction::Kind::collapseGridFirst;
    } else {
        action.kind = MinimizeAction::Kind::minimize;
        action.from = frame;
        action.to = standingFrame(frame, visible, PanelConstants::minimizedSidebarHeight);
    }
    return action;
}

EditModeResize editModeResize(const State& state, bool editing) {
    EditModeResize resize;
    if (!state.hasSidebar || !state.hasScreen)
        return resize;
    const QRectF& visible = state.visibleFrame;
    resize.happens = true;
    resize.restoring = !editing;
    resize.sidebarFrom = state.sidebarFrame;
    resize.sidebarTo =
        standingFrame(state.sidebarFrame, visible,
                      editing ? PanelConstants::minimizedSidebarHeight : visible.height());
    if (state.isExpanded && state.hasGridPanel) {
        resize.gridFrom = state.gridFrame;
        resize.gridTo = PanelGeometry::expandedGridFrame(state.sidebarFrame, visible, editing,
                                                         state.gridHorizontalOffset);
    }
    return resize;
}

AdReadMinimizeAction toggleAdReadMinimized(bool animationRunning, bool hasPanel,
                                           const QRectF& panel,
                                           const std::optional<QRectF>& visibleFrame,
                                           bool trackerMinimized,
                                           std::optional<double> expandedHeight) {
    AdReadMinimizeAction action;
    if (animationRunning || !hasPanel || !visibleFrame)
        return action;
    const QRectF& visible = *visibleFrame;
    action.happens = true;
    action.from = panel;
    if (trackerMinimized) {
        action.restoring = true;
        const double height = std::min(visible.height(), expandedHeight.value_or(visible.height()));
        action.to = standingFrame(panel, visible, height);
    } else {
        action.storeExpandedHeight = panel.height();
        action.to = standingFrame(panel, visible, PanelConstants::minimizedSidebarHeight);
    }
    return action;
}

} // namespace PanelToggles
