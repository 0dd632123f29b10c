import QtQuick
import Plotboard.Core

// The glowing line that shows where dropped images will go.
Item {
    implicitHeight: 10

    Rectangle {
        // Soft glow in place of a shadow.
        anchors.centerIn: parent
        width: parent.width + 4
        height: 14
        radius: height / 2
        color: Theme.accentAt(0.12)
    }
    Rectangle {
        anchors.centerIn: parent
        width: parent.width
        height: 10
        radius: height / 2
        color: Theme.accentAt(0.22)
    }
    Rectangle {
        anchors.centerIn: parent
        width: parent.width
        height: 3
        radius: height / 2
        color: Theme.accent
    }
}
