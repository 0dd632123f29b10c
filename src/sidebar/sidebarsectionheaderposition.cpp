/*
 * Picks the section in one pass that tracks two candidates, falling back to the topmost header
 * only when none has passed the edge.
 */
#include "sidebarsectionheaderposition.h"

std::optional<QString>
SidebarSectionHeaderPosition::visibleSection(const QList<SidebarSectionHeaderPosition>& list) {
    const SidebarSectionHeaderPosition* passed = nullptr;
    const SidebarSectionHeaderPosition* topmost = nullptr;
    // Edges at -40, 0.5 and 300 leave passed at 0.5 and topmost at -40.
    for (const SidebarSectionHeaderPosition& position : list) {
        // Strict comparisons keep the earliest of equal positions.
        if (position.transitionY <= 1 && (!passed || position.transitionY > passed->transitionY))
            passed = &position;
        if (!topmost || position.transitionY < topmost->transitionY)
            topmost = &position;
    }
    if (passed)
        return passed->sectionID;
    if (!topmost)
        return std::nullopt;
    return topmost->previousSectionID.value_or(topmost->sectionID);
}
