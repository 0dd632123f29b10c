import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Plotboard.Core

// A post's picture, loaded through the shared image store: filling the width (cut off at the
// bottom) or fitted inside; a spinner while it loads; "Preview unavailable" when it cannot be had.
Item {
    id: root

    property url url
    property bool fillsAvailableSpace: false
    property real bottomCornerRadius: 0
    property real topCornerRadius: 0
    readonly property int status: image.status

    clip: true

    RemotePostImageItem {
        id: image
        objectName: "remoteImage"
        anchors.fill: parent
        url: root.url
        fillsAvailableSpace: root.fillsAvailableSpace
        topCornerRadius: root.topCornerRadius
        bottomCornerRadius: root.bottomCornerRadius
    }

    // Made only when needed: most pictures are in the store already.
    Loader {
        anchors.centerIn: parent
        active: image.status === RemotePostImageItem.Failed

        sourceComponent: Column {
            spacing: 8

            IconImage {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "icons/photo-badge-exclamationmark.svg"
                sourceSize: Qt.size(22, 22)
                color: Theme.secondary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Preview unavailable"
                font.pixelSize: Theme.caption
                color: Theme.secondary
            }
        }
    }

    Loader {
        anchors.centerIn: parent
        active: image.status === RemotePostImageItem.Loading
        sourceComponent: ActivityIndicator {}
    }
}
