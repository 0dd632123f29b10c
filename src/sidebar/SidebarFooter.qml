import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// The footer: a drag strip, the section picker, the host jump buttons and a second drag strip.
Item {
    id: footer

    required property AppModel model
    required property SidebarListModel listModel
    property real cornerRadius: 18
    property bool isLive: false
    property string liveStatus
    // Off while there is no board to show: only the drag strips stay.
    property bool showsBoard: true

    signal toggleMinimize
    signal goToPerson(string person)

    implicitHeight: column.implicitHeight

    // The window background, with the card's rounded corners at the bottom.
    Rectangle {
        anchors.fill: parent
        radius: footer.cornerRadius
        color: Theme.windowBackground
    }
    Rectangle {
        width: parent.width
        height: Math.min(parent.height, footer.cornerRadius)
        color: Theme.windowBackground
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 10

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: Theme.primaryAt(0.1)
            }
            HorizontalWindowDragArea {
                objectName: "topDragStrip"
                anchors.fill: parent
                onDoubleClicked: footer.toggleMinimize()
                HoverHandler {
                    id: topHover
                }
                GatedToolTip {
                    text: "Drag to move Plotboard"
                    hovered: topHover.hovered
                    pressed: parent.pressed
                }
            }
        }

        RowPicker {
            objectName: "rowPicker"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            visible: count > 0
            sections: footer.listModel.sections
            selectedSectionID: footer.model.selectedSectionID
            onSelect: sectionID => footer.model.selectSection(sectionID)
        }

        Rectangle {
            visible: footer.showsBoard
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: 1
            color: Theme.primaryAt(0.1)
        }

        PersonJumpFooter {
            objectName: "personJumpFooter"
            visible: footer.showsBoard
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            jumpOptions: SidebarFormat.jumpOptions(footer.model.selectedSettingsPerson)
            onGoToPerson: person => footer.goToPerson(person)

            LiveIndicator {
                objectName: "liveIndicator"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                isLive: footer.isLive
                status: footer.liveStatus
            }
        }

        HorizontalWindowDragArea {
            objectName: "bottomDragStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: 12
            onDoubleClicked: footer.toggleMinimize()
            HoverHandler {
                id: bottomHover
            }
            GatedToolTip {
                text: "Drag to move Plotboard"
                hovered: bottomHover.hovered
                pressed: parent.pressed
            }
        }
    }
}
