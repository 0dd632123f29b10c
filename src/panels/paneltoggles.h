#pragma once

#include "panelanimation.h"
#include "screendescription.h"

#include <optional>

// What the sidebar's and ad-read panel's buttons start, decided from the current state alone.
namespace PanelToggles {

struct State {
    bool hasSidebar = true;
    bool hasGridPanel = false;
    bool isExpanded = false;
    bool isSidebarMinimized = false;
    bool isEditingGrid = false;
    bool expansionRunning = false;
    bool sidebarAnimationRunning = false;
    QRectF sidebarFrame;
    QRectF gridFrame;
    QRectF visibleFrame; // of the sidebar's screen, else the main screen
    bool hasScreen = true;
    double gridHorizontalOffset = 0;
};

// The expand button.
struct ExpansionAction {
    enum class Kind { none, expand, collapse };
    Kind kind = Kind::none;
    QRectF from; // expand: the one-point sliver under the sidebar
    QRectF to;   // collapse: that sliver
};
ExpansionAction toggleExpandedMode(const State& state);

// The minimise button.
struct MinimizeAction {
    enum class Kind { none, leaveEditMode, restore, collapseGridFirst, minimize };
    Kind kind = Kind::none;
    QRectF from;
    QRectF to;
    double duration = 0.18;
};
MinimizeAction toggleSidebarMinimized(const State& state);

// The resize when grid edit mode changes to `editing`.
struct EditModeResize {
    bool happens = false;
    QRectF sidebarFrom;
    QRectF sidebarTo;
    bool restoring = false;
    std::optional<QRectF> gridFrom; // with the grid when expanded
    std::optional<QRectF> gridTo;
    double duration = 0.32;
};
EditModeResize editModeResize(const State& state, bool editing);

// The ad-read panel's minimise toggle.
struct AdReadMinimizeAction {
    bool happens = false;
    QRectF from;
    QRectF to;
    bool restoring = false;
    std::optional<double> storeExpandedHeight; // remembered before folding
};
AdReadMinimizeAction toggleAdReadMinimized(bool animationRunning, bool hasPanel,
                                           const QRectF& panel,
                                           const std::optional<QRectF>& visibleFrame,
                                           bool trackerMinimized,
                                           std::optional<double> expandedHeight);

} // namespace PanelToggles
