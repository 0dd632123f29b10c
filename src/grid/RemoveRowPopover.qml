import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// Asks before a row is removed; its posts are kept, in Unsorted.
Popup {
    id: popover
    objectName: "removeRowConfirmation"

    property AppModel appModel
    property string sectionID
    property string rowTitle
    property int postCount

    width: 280
    padding: 16
    margins: 8
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    background: Rectangle {
        radius: 10
        color: Theme.popover
        border.color: Theme.primaryAt(0.15)
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 10

        Text {
            Layout.fillWidth: true
            text: "Remove “" + popover.rowTitle + "”?"
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "removeRowDetail"
            Layout.fillWidth: true
            text: popover.postCount === 0 ? "The row has no posts."
                  : popover.postCount === 1 ? "Its post moves to Unsorted."
                  : "Its " + popover.postCount + " posts move to Unsorted, in their order."
            font.pixelSize: Theme.caption
            color: Theme.secondary
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "removeRowCancel"
                text: "Cancel"
                focusPolicy: Qt.NoFocus
                onClicked: popover.close()
            }
            Button {
                id: removeButton
                objectName: "removeRowConfirm"
                text: "Remove Row"
                enabled: popover.appModel && !popover.appModel.isChangingRows
                focusPolicy: Qt.NoFocus
                onClicked: {
                    popover.appModel.removeRow(popover.sectionID)
                    popover.close()
                }

                contentItem: Text {
                    text: removeButton.text
                    font: removeButton.font
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 6
                    color: Theme.red
                    opacity: removeButton.enabled ? 1 : 0.45
                }
            }
        }
    }
}
