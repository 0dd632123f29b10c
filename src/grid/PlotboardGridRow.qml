import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// One line of a band of the grid. A band is a section: its label column (a click selects the
// section) and its posts as cards in as many columns of the chosen size as fit, ending with the
// "+" card. The grid lists the bands line by line so that it builds only the lines in sight;
// each line draws its share of the band: the shading, the label column's background (its texts
// on the first line, the post count on the last), the selection bar and its cards.
Item {
    id: line
    objectName: "gridBand"

    required property int index
    required property string sectionID
    required property string label
    required property string title
    required property string description
    required property bool isAlternate
    required property var appendPosition
    required property int bandIndex
    required property int bandPostCount
    required property int lineIndex
    required property int lineCount
    required property int firstPost
    required property var posts
    required property bool hasAddCard
    required property bool isRow
    required property bool isNewRow
    required property bool canMoveUp
    required property bool canMoveDown
    required property AppModel appModel
    required property GridController controller
    property int columns: 1
    property real underlap: 20

    signal emptyAreaTapped

    readonly property bool isFirstLine: lineIndex === 0
    readonly property bool isLastLine: lineIndex === lineCount - 1
    readonly property bool isSelected: appModel.selectedSectionID === sectionID
    readonly property color shade: isSelected ? Theme.selectionTint
                                              : isAlternate ? Theme.primaryAt(0.08) : "transparent"
    readonly property real cardHeight: controller.postSize / 0.92
    // The band is 10 inset above and below its lines of cards, 10 apart, and at least as tall as
    // its label column (220, inset 16 above and below); the last line takes up any difference.
    readonly property real bandHeight: Math.max(lineCount * (cardHeight + 10) + 10, 220 + 32)
    readonly property real extra: bandHeight - (lineCount * (cardHeight + 10) + 10)

    // The first line is drawn over the next, as its label texts may reach into it.
    z: isFirstLine ? 1 : 0
    implicitHeight: (isFirstLine ? 10 : 0) + cardHeight + 10 + (isLastLine ? extra : 0)
    // The gap between bands.
    height: implicitHeight + (isLastLine ? 1 : 0)

    Item {
        id: body
        width: parent.width
        height: line.implicitHeight

        // The band's background takes the clicks between the cards.
        Rectangle {
            anchors.fill: parent
            color: line.shade

            MouseArea {
                anchors.fill: parent
                onClicked: line.emptyAreaTapped()
            }
        }

        // A band with no posts still takes a dropped post, at its end.
        GridDropTarget {
            anchors.fill: parent
            visible: line.bandPostCount === 0
            controller: line.controller
            sectionID: line.sectionID
            bandIndex: line.bandIndex
            cellIndex: -1
        }

        Rectangle {
            width: 170
            height: parent.height
            color: Theme.windowBackground

            Rectangle {
                anchors.fill: parent
                color: line.shade
            }
        }

        AbstractButton {
            objectName: "bandLabel"
            width: 170
            height: parent.height
            focusPolicy: Qt.NoFocus
            Accessible.name: line.title
            onClicked: line.appModel.selectSection(line.sectionID)
        }

        ColumnLayout {
            id: labelTexts
            visible: line.isFirstLine
            x: 16
            y: 16
            width: 170 - 32
            spacing: 7
            enabled: false

            Text {
                Layout.fillWidth: true
                visible: line.label !== ""
                text: line.label
                font.pixelSize: Theme.title2
                font.bold: true
                color: Theme.secondary
                elide: Text.ElideRight
            }
            Text {
                objectName: "bandTitle"
                Layout.fillWidth: true
                text: line.title
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.primary
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                visible: line.description !== ""
                text: line.description
                font.pixelSize: Theme.caption
                color: Theme.secondary
                wrapMode: Text.Wrap
                maximumLineCount: 5
                elide: Text.ElideRight
            }
        }

        // Edit mode: the row's own controls under its texts, or the new row's "Add Row…". Made
        // only then, on the band's first line: a board of many lines builds none of them.
        Loader {
            id: editControls
            active: line.isFirstLine && line.appModel.isEditingGrid && (line.isRow || line.isNewRow)
            enabled: !line.appModel.isChangingRows
            x: 16
            y: labelTexts.y + labelTexts.height + 10
            sourceComponent: line.isRow ? rowControls : newRowControls
        }

        Component {
            id: rowControls

            Row {
                objectName: "rowControls"
                spacing: 6

                HeaderIconButton {
                    objectName: "editRowButton"
                    symbol: "icons/pencil.svg"
                    tooltip: "Edit title and description"
                    onClicked: rowEditor.open()
                }
                HeaderIconButton {
                    objectName: "moveRowUpButton"
                    symbol: "icons/chevron-up.svg"
                    tooltip: "Move row up"
                    enabled: line.canMoveUp
                    onClicked: line.appModel.moveRow(line.sectionID, -1)
                }
                HeaderIconButton {
                    objectName: "moveRowDownButton"
                    symbol: "icons/chevron-down.svg"
                    tooltip: "Move row down"
                    enabled: line.canMoveDown
                    onClicked: line.appModel.moveRow(line.sectionID, 1)
                }
                HeaderIconButton {
                    objectName: "removeRowButton"
                    symbol: "icons/trash.svg"
                    tooltip: "Remove row…"
                    onClicked: removeConfirmation.open()
                }

                // The row's popovers open beside its label column, level with its title.
                RowEditorPopover {
                    id: rowEditor
                    x: 170 + 8 - editControls.x
                    y: 8 - editControls.y
                    appModel: line.appModel
                    sectionID: line.sectionID
                    initialTitle: line.title
                    initialDescription: line.description
                }
                RemoveRowPopover {
                    id: removeConfirmation
                    x: 170 + 8 - editControls.x
                    y: 8 - editControls.y
                    appModel: line.appModel
                    sectionID: line.sectionID
                    rowTitle: line.title
                    postCount: line.bandPostCount
                }
            }
        }

        Component {
            id: newRowControls

            Button {
                objectName: "addRowButton"
                text: "Add Row…"
                focusPolicy: Qt.NoFocus
                onClicked: newRowEditor.open()

                RowEditorPopover {
                    id: newRowEditor
                    x: 170 + 8 - editControls.x
                    y: 8 - editControls.y
                    appModel: line.appModel
                    sectionID: ""
                    initialTitle: ""
                    initialDescription: ""
                }
            }
        }

        Text {
            visible: line.isLastLine
            x: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            text: SidebarFormat.postCountText(line.bandPostCount)
            font.pixelSize: Theme.caption
            color: Theme.tertiary
        }

        Rectangle {
            x: 170
            width: 1
            height: parent.height
            color: Theme.primaryAt(0.1)
        }

        Row {
            x: 170 + 1 + 10
            y: line.isFirstLine ? 10 : 0
            spacing: 10

            Repeater {
                model: line.posts

                GridPostCard {
                    appModel: line.appModel
                    controller: line.controller
                    sectionID: line.sectionID
                    bandIndex: line.bandIndex
                    cellIndex: line.firstPost + index
                    isEditing: line.appModel.isEditingGrid
                }
            }

            Loader {
                active: line.hasAddCard
                visible: active

                sourceComponent: AddPostCard {
                    appModel: line.appModel
                    controller: line.controller
                    sectionID: line.sectionID
                    sectionTitle: line.title
                    appendPosition: line.appendPosition
                    bandIndex: line.bandIndex
                    cellIndex: line.bandPostCount
                }
            }
        }

        Rectangle {
            // The selected band's bar at its leading edge.
            visible: line.isSelected
            width: 4
            height: parent.height
            color: Theme.accent
        }
    }
}
