import QtQuick
import Plotboard.Core

// The thin zone after a section's last post: images dropped here go to the section's end.
Item {
    id: zone

    required property SidebarController controller
    required property string sectionID
    required property int position

    implicitHeight: 14

    SidebarImageInsertionLine {
        anchors.verticalCenter: parent.verticalCenter
        x: 12 - 8
        width: parent.width - 24 + 16
        visible: dropArea.isTarget
    }

    SidebarImageDropArea {
        id: dropArea
        anchors.fill: parent
        controller: zone.controller
        sectionID: zone.sectionID
        position: zone.position
    }
}
