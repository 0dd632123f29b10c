import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// Asks before a sponsor's read is removed, for every copy.
Popup {
    id: popover
    objectName: "removeAdReadConfirmation"

    property string company
    property bool busy: false

    signal confirmed()

    width: 260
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
            text: "Remove “" + popover.company + "”?"
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: "It leaves the day’s reads in every copy."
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
                objectName: "removeAdReadCancel"
                text: "Cancel"
                focusPolicy: Qt.NoFocus
                onClicked: popover.close()
            }
            Button {
                id: removeButton
                objectName: "removeAdReadConfirm"
                text: "Remove Read"
                enabled: !popover.busy
                focusPolicy: Qt.NoFocus
                onClicked: {
                    popover.confirmed()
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
