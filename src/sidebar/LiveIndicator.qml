import QtQuick
import QtQuick.Controls

// Whether other copies' changes show at once (the backend's change feed is live) or only at the
// next refresh. The tooltip says which and why.
Item {
    id: indicator

    property bool isLive: false
    property string status

    implicitWidth: row.implicitWidth
    implicitHeight: 26

    HoverHandler {
        id: hover
    }
    GatedToolTip {
        text: indicator.status
        hovered: hover.hovered
    }

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: indicator.isLive ? Theme.green : Theme.primaryAt(0.3)
        }
        Text {
            objectName: "liveIndicatorText"
            anchors.verticalCenter: parent.verticalCenter
            text: indicator.isLive ? "Live" : "Polling"
            font.pixelSize: Theme.caption
            color: Theme.primaryAt(0.55)
        }
    }
}
