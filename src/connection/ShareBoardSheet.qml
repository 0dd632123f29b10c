import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// Sharing the board this computer serves: the switch that lets colleagues on the network join,
// and, while it is on, the join code to give them. Over the settings card like a sheet.
Rectangle {
    id: sheet

    required property ConnectionSetup setup
    property real cornerRadius: 18

    radius: cornerRadius
    // Opaque: the settings under it would show through the card's material.
    color: Qt.rgba(Theme.material.r, Theme.material.g, Theme.material.b, 1)

    // Clicks stay on the sheet.
    MouseArea {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Text {
            text: "Share This Board"
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Switch {
            objectName: "shareSwitch"
            Layout.fillWidth: true
            text: "Let others on this network join"
            font.pixelSize: Theme.body
            checked: sheet.setup.isShared
            enabled: !sheet.setup.busy
            focusPolicy: Qt.NoFocus
            // The switch shows how the server listens, once it does.
            onToggled: {
                sheet.setup.setShared(checked)
                checked = Qt.binding(() => sheet.setup.isShared)
            }
        }
        Text {
            Layout.fillWidth: true
            text: sheet.setup.busy ? "Restarting the board’s server…"
                  : sheet.setup.isShared ? "Give a colleague this join code:"
                  : "Only copies on this computer can open the board."
            font.pixelSize: Theme.callout
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
        TextArea {
            objectName: "joinCodeText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sheet.setup.isShared && !sheet.setup.busy
            text: sheet.setup.joinCode
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.pixelSize: Theme.caption
            Accessible.name: "Join code"
            background: Rectangle {
                radius: 6
                color: Theme.controlBackground
                border.color: Theme.primaryAt(0.12)
            }
        }
        Text {
            objectName: "shareProblem"
            Layout.fillWidth: true
            visible: sheet.setup.problem !== ""
            text: sheet.setup.problem
            font.pixelSize: Theme.callout
            color: Theme.red
            wrapMode: Text.Wrap
        }
        Item {
            Layout.fillHeight: true
            visible: !sheet.setup.isShared || sheet.setup.busy
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "copyJoinCodeButton"
                visible: sheet.setup.isShared && !sheet.setup.busy
                text: "Copy Code"
                onClicked: sheet.setup.copyJoinCode()
            }
            SheetButton {
                objectName: "shareDoneButton"
                text: "Done"
                prominent: true
                onClicked: sheet.visible = false
            }
        }
    }
}
