import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Shapes
import Plotboard.Core

// The dashed "+" cell at the end of a band: it opens the add-post popover for the band, and a
// post dropped on it goes to the end of the band.
Item {
    id: cell
    objectName: "addPostCard"

    property AppModel appModel
    property GridController controller
    property string sectionID
    property string sectionTitle
    property var appendPosition: 0
    property int bandIndex
    property int cellIndex
    readonly property var insertion: appModel ? appModel.gridInsertion : undefined

    width: controller ? controller.postSize : 320
    height: width / 0.92

    AbstractButton {
        id: button
        objectName: "addPostButton"
        anchors.centerIn: parent
        width: 82
        height: 82
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        Accessible.name: "Add post"
        onClicked: popover.open()

        background: Shape {
            // A rounded square of radius 10, dashed 5 on, 5 off, drawn inside its edge.
            readonly property real inset: 0.75
            readonly property real r: 10

            ShapePath {
                strokeColor: Qt.rgba(0, 0, 0, 0.5 * 0.7)
                strokeWidth: 1.5
                strokeStyle: ShapePath.DashLine
                dashPattern: [5 / 1.5, 5 / 1.5]
                capStyle: ShapePath.RoundCap
                fillColor: button.hovered ? Theme.primaryAt(0.04) : "transparent"
                startX: 0.75 + 10
                startY: 0.75

                PathLine { x: 82 - 0.75 - 10; y: 0.75 }
                PathArc { x: 82 - 0.75; y: 0.75 + 10; radiusX: 10; radiusY: 10 }
                PathLine { x: 82 - 0.75; y: 82 - 0.75 - 10 }
                PathArc { x: 82 - 0.75 - 10; y: 82 - 0.75; radiusX: 10; radiusY: 10 }
                PathLine { x: 0.75 + 10; y: 82 - 0.75 }
                PathArc { x: 0.75; y: 82 - 0.75 - 10; radiusX: 10; radiusY: 10 }
                PathLine { x: 0.75; y: 0.75 + 10 }
                PathArc { x: 0.75 + 10; y: 0.75; radiusX: 10; radiusY: 10 }
            }
        }

        contentItem: Item {
            IconImage {
                anchors.centerIn: parent
                source: "icons/plus.svg"
                sourceSize: Qt.size(22, 22)
                color: Theme.secondary
            }
        }

        GatedToolTip {
            text: "Add a post to this row"
            hovered: button.hovered && !popover.visible
            pressed: button.pressed
        }
    }

    GridDropTarget {
        anchors.fill: parent
        controller: cell.controller
        sectionID: cell.sectionID
        bandIndex: cell.bandIndex
        cellIndex: cell.cellIndex
    }

    GridInsertionMarker {
        visible: !!cell.insertion && cell.insertion.sectionID === cell.sectionID
                 && (cell.insertion.beforePostID ?? "") === ""
    }

    AddPostLinkPopover {
        id: popover
        parent: button
        appModel: cell.appModel
        sectionID: cell.sectionID
        sectionTitle: cell.sectionTitle
        appendPosition: cell.appendPosition
    }
}
