import QtQuick
import Plotboard.Core

// What the grid panel shows: the whole board as a grid, on a thin translucent material in the
// panel's outline (its left corners rounded).
Item {
    id: view
    objectName: "expandedGridPanelView"

    required property AppModel model
    property real radius: 18

    signal selectPost(string postID, string sectionID)
    signal emptyAreaTapped

    LeftRoundedRectangle {
        anchors.fill: parent
        radius: view.radius
        fillColor: Theme.thinMaterial
    }

    FullPlotboardGridView {
        anchors.fill: parent
        model: view.model
        cornerRadius: view.radius
        onSelectPost: (postID, sectionID) => view.selectPost(postID, sectionID)
        onEmptyAreaTapped: view.emptyAreaTapped()
    }

    LeftRoundedRectangle {
        anchors.fill: parent
        radius: view.radius
        strokeColor: Theme.primaryAt(0.12)
    }
}
