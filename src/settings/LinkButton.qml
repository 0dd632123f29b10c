import QtQuick
import QtQuick.Controls

// A small button drawn as a link in the accent colour, for a row's secondary actions.
AbstractButton {
    id: button

    implicitWidth: label.implicitWidth + 8
    implicitHeight: 24
    focusPolicy: Qt.NoFocus
    Accessible.name: text

    contentItem: Text {
        id: label
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Theme.body
        color: Theme.accent
        opacity: button.pressed ? 0.6 : button.hovered ? 0.8 : 1
    }
    background: Item {}
}
