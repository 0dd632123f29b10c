import QtQuick
import QtQuick.Controls
import Plotboard.Core

// "Go to …" buttons for the other hosts: each opens that host's current post in the browser.
Item {
    id: footer

    // {person, label, isAvailable} for each host offered.
    property var jumpOptions: []

    signal goToPerson(string person)

    implicitHeight: 40

    Row {
        anchors.centerIn: parent
        spacing: 10

        Repeater {
            model: footer.jumpOptions

            AbstractButton {
                id: jump
                required property var modelData
                objectName: "goTo" + modelData.label
                height: 26
                leftPadding: 8
                rightPadding: 8
                enabled: modelData.isAvailable
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                readonly property string tooltip: modelData.isAvailable
                                                  ? "Open " + modelData.label + "’s current post"
                                                  : modelData.label + " is not currently on a post"
                Accessible.name: label.text

                GatedToolTip {
                    text: jump.tooltip
                    hovered: jump.hovered
                    pressed: jump.pressed
                }

                contentItem: Text {
                    id: label
                    text: "Go to " + jump.modelData.label
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: "white"
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 7
                    color: jump.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent
                    opacity: jump.modelData.isAvailable ? 1.0 : 0.45
                }

                onClicked: footer.goToPerson(modelData.person)
            }
        }
    }
}
