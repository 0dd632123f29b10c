#pragma once

#include <QList>
#include <QString>

#include <optional>

// Where a section header's bottom edge is in the list's visible area (0 at its top, y down).
struct SidebarSectionHeaderPosition {
    QString sectionID;
    std::optional<QString> previousSectionID;
    double transitionY = 0;

    friend bool operator==(const SidebarSectionHeaderPosition&,
                           const SidebarSectionHeaderPosition&) = default;

    // The section at the top of the list: the last header that has reached the top edge; when
    // none has, the section before the topmost header (or that header's own section when it is
    // the first). Positions come in list order; none for an empty list.
    static std::optional<QString> visibleSection(const QList<SidebarSectionHeaderPosition>& list);
};

// Where an image drag hovers: before the post at `insertionPosition` of a section, or at its end.
struct SidebarImageDropTarget {
    QString sectionID;
    int insertionPosition = 0;

    friend bool operator==(const SidebarImageDropTarget&, const SidebarImageDropTarget&) = default;
};
