import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Plotboard.Core

// "Read summary" under an article post: opens the article in the expanded panel, or closes it
// when it is the one open there.
AbstractButton {
    id: button

    property bool isLoading: false
    property bool isOpen: false
    readonly property string tooltip: isOpen ? "Close article"
                                             : "Read the summary and full article in Plotboard"

    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    enabled: !isLoading
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: label.text

    GatedToolTip {
        text: button.tooltip
        hovered: button.hovered
        pressed: button.pressed
    }

    contentItem: Item {
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6

            IconImage {
                anchors.verticalCenter: parent.verticalCenter
                source: "icons/doc-text.svg"
                sourceSize: Qt.size(12, 12)
                color: "white"
            }
            Text {
                id: label
                objectName: "articleButtonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: button.isLoading ? "Loading summary…" : "Read summary"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: "white"
            }
        }
    }

    background: Rectangle {
        radius: 8
        color: Qt.rgba(0.22, 0.22, 0.22, 1)
        border.color: Qt.rgba(1, 1, 1, 0.4)
        border.width: 1
        opacity: button.enabled ? 1 : 0.7
    }
}
