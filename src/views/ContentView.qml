import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// The sidebar panel's content: a translucent card holding the sidebar.
Item {
    id: root

    required property AppModel model
    required property QtObject delegate

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 18
        color: Qt.rgba(0.97, 0.97, 0.98, 0.94)
        border.color: Qt.rgba(0, 0, 0, 0.12)
        border.width: 1
        clip: true

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 14
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                Label {
                    text: "Plotboard"
                    font.bold: true
                    font.pixelSize: 20
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                ToolButton {
                    objectName: "minimizeButton"
                    text: root.model.isSidebarMinimized ? "▴" : "▾"
                    ToolTip.visible: hovered
                    ToolTip.text: root.model.isSidebarMinimized ? "Restore sidebar" : "Minimize sidebar"
                    onClicked: root.delegate.toggleSidebarMinimized()
                }
            }

            Label {
                objectName: "statusLine"
                Layout.fillWidth: true
                text: root.model.status
                color: root.model.isError ? "#d70015" : "#6e6e73"
                elide: Text.ElideRight
            }

            Item { Layout.fillHeight: true }
        }

        HorizontalWindowDragArea {
            objectName: "footerDragStrip"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 14
        }
    }

    // The sidebar's width changes from its left edge; its height is the application's.
    MouseArea {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 5
        cursorShape: Qt.SizeHorCursor
        onPressed: root.Window.window.startSystemResize(Qt.LeftEdge)
    }
}
