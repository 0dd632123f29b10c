import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

// A borderless round icon button of the sidebar's header: a symbol (or short text) on a faint
// circle, with a tooltip.
AbstractButton {
    id: button

    property url symbol
    property string label
    property string tooltip
    property real circleOpacity: 0.07

    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    focusPolicy: Qt.NoFocus

    Accessible.name: tooltip

    GatedToolTip {
        text: button.tooltip
        hovered: button.hovered
        pressed: button.pressed
    }

    background: Rectangle {
        radius: width / 2
        color: Theme.primaryAt(button.circleOpacity)
        opacity: button.enabled ? 1 : 0.5
    }

    contentItem: Item {
        opacity: button.enabled ? 1 : 0.4

        IconImage {
            anchors.centerIn: parent
            visible: button.label === ""
            source: button.symbol
            sourceSize: Qt.size(12, 12)
            color: Theme.secondary
        }

        Text {
            anchors.centerIn: parent
            visible: button.label !== ""
            text: button.label
            font.pixelSize: 9
            font.bold: true
            color: Theme.secondary
        }
    }
}
