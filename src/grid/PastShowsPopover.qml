import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// The shows that ended, the latest first: choosing one shows its board in the grid, read-only.
// The list is read again each time it opens, so a show another copy ended is there.
Popup {
    id: popover
    objectName: "pastShowsPopover"

    property AppModel appModel
    readonly property var shows: appModel ? appModel.pastShows : []

    width: 340
    padding: 12
    margins: 8
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    onAboutToShow: appModel.loadPastShows()

    background: Rectangle {
        radius: 10
        color: Theme.popover
        border.color: Theme.primaryAt(0.15)
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 8

        Text {
            text: "Past Shows"
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
        }

        Text {
            objectName: "pastShowsMessage"
            Layout.fillWidth: true
            readonly property string problem: popover.appModel ? popover.appModel.pastShowsProblem : ""
            visible: text !== ""
            text: problem !== "" ? problem
                  : popover.appModel && popover.appModel.isLoadingPastShows && popover.shows.length === 0
                    ? "Loading past shows…"
                  : popover.shows.length === 0 ? "No past shows yet. A show you end appears here."
                  : ""
            font.pixelSize: Theme.caption
            color: problem !== "" ? Theme.red : Theme.secondary
            wrapMode: Text.Wrap
        }

        ListView {
            id: showList
            objectName: "pastShowsList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 360)
            visible: popover.shows.length > 0
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: popover.shows
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            delegate: ItemDelegate {
                id: entry
                required property var modelData
                required property int index
                objectName: "pastShow" + index
                width: ListView.view.width
                focusPolicy: Qt.NoFocus
                Accessible.name: modelData.name
                onClicked: {
                    popover.appModel.viewShow(modelData.name)
                    popover.close()
                }

                background: Rectangle {
                    radius: 6
                    color: entry.hovered ? Theme.primaryAt(0.06) : "transparent"
                }
                contentItem: ColumnLayout {
                    spacing: 2

                    Text {
                        Layout.fillWidth: true
                        text: entry.modelData.name
                        font.pixelSize: Theme.body
                        font.weight: Font.DemiBold
                        color: Theme.primary
                        elide: Text.ElideRight
                    }
                    Text {
                        Layout.fillWidth: true
                        text: entry.modelData.detail
                        font.pixelSize: Theme.caption
                        color: Theme.secondary
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
