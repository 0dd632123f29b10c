import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// One section in the footer's picker: its title and post count; the selected one is tinted and
// marked at its leading edge.
AbstractButton {
    id: button

    property string title
    property int count
    property bool isSelected

    implicitHeight: 30
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    leftPadding: 16
    rightPadding: 16
    Accessible.name: title
    Accessible.description: countText.text

    background: Rectangle {
        color: button.isSelected ? Theme.primaryAt(0.07) : "transparent"

        Rectangle {
            visible: button.isSelected
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 18
            radius: 1.5
            color: Theme.accent
        }
    }

    contentItem: RowLayout {
        spacing: 8

        Text {
            Layout.fillWidth: true
            text: button.title
            font.pixelSize: Theme.body
            font.weight: button.isSelected ? Font.DemiBold : Font.Normal
            color: Theme.primary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            id: countText
            text: SidebarFormat.postCountText(button.count)
            font.pixelSize: Theme.body
            font.weight: button.isSelected ? Font.DemiBold : Font.Normal
            color: Theme.secondary
        }
    }
}
