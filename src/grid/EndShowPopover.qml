import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// Ending today's show: its name (today's date to start with), what ending does, and a confirm.
// What the board would refuse is said as the person types; Return ends it, Escape cancels.
Popup {
    id: popover
    objectName: "endShowPopover"

    property AppModel appModel
    readonly property string problem: appModel && opened ? appModel.showNameProblem(nameField.text)
                                                         : ""
    readonly property bool canEnd: problem === "" && appModel && !appModel.isChangingRows

    width: 320
    padding: 16
    margins: 8
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    function end() {
        if (!canEnd)
            return
        appModel.endShow(nameField.text)
        close()
    }

    onAboutToShow: nameField.text = appModel.defaultShowName()
    onOpened: Qt.callLater(() => { nameField.forceActiveFocus(); nameField.selectAll() })

    background: Rectangle {
        radius: 10
        color: Theme.popover
        border.color: Theme.primaryAt(0.15)
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 10

        Text {
            text: "End Show"
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
        }

        TextField {
            id: nameField
            objectName: "showNameField"
            Layout.fillWidth: true
            placeholderText: "Show name"
            font.pixelSize: Theme.body
            selectByMouse: true
            Accessible.name: "Show name"
            Keys.onReturnPressed: popover.end()
            Keys.onEnterPressed: popover.end()
        }

        Text {
            objectName: "endShowExplanation"
            Layout.fillWidth: true
            visible: count > 0
            readonly property int count: popover.appModel ? popover.appModel.totalPostCount : 0
            text: (count === 1 ? "Its one post is" : "Its %1 posts are".arg(count))
                  + " archived under this name. The rows stay, empty, for the next show."
            font.pixelSize: Theme.caption
            color: Theme.secondary
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "endShowProblem"
            Layout.fillWidth: true
            visible: popover.problem !== ""
            text: popover.problem
            font.pixelSize: Theme.caption
            color: Theme.red
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "endShowCancel"
                text: "Cancel"
                focusPolicy: Qt.NoFocus
                onClicked: popover.close()
            }
            Button {
                id: endButton
                objectName: "endShowConfirm"
                text: "End Show"
                enabled: popover.canEnd
                focusPolicy: Qt.NoFocus
                onClicked: popover.end()

                contentItem: Text {
                    text: endButton.text
                    font: endButton.font
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 64
                    radius: 6
                    color: Theme.red
                    opacity: endButton.enabled ? 1 : 0.45
                }
            }
        }
    }
}
