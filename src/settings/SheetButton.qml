import QtQuick
import QtQuick.Controls

// A push button of a sheet: plain, or filled in the accent colour for the suggested choice.
AbstractButton {
    id: button

    property bool prominent: false

    implicitWidth: Math.max(80, label.implicitWidth + 24)
    implicitHeight: 26
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.45
    Accessible.name: text

    background: Rectangle {
        radius: 7
        color: button.prominent ? Theme.accent : Theme.controlBackground
        border.color: button.prominent ? "transparent" : Theme.primaryAt(0.15)
        border.width: 1
        opacity: button.pressed ? 0.75 : 1
    }
    contentItem: Text {
        id: label
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Theme.body
        font.weight: Font.Medium
        color: button.prominent ? "white" : Theme.primary
    }
}
