import QtQuick
import Plotboard.Core

// The grid panel's content: the expanded grid, held by the container at a size of its own so the
// panel can grow out of the sidebar while the grid is laid out once, at its final size.
Item {
    id: root

    required property AppModel model
    required property QtObject delegate

    FixedGridContainerView {
        objectName: "gridContainer"
        anchors.fill: parent

        ExpandedGridPanelView {
            model: root.model
            onSelectPost: (postID, sectionID) => root.delegate.selectPost(postID, sectionID)
            onEmptyAreaTapped: root.delegate.emptyAreaTapped()
        }
    }
}
