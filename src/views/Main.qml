import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The application's first window until the sidebar panel takes its place.
ApplicationWindow {
    id: root

    property string statusText: ""
    property bool statusIsError: false

    width: 390
    height: 640
    visible: true
    title: "Plotboard"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Label {
            text: "Plotboard"
            font.bold: true
            font.pointSize: 18
        }

        Label {
            objectName: "statusLine"
            Layout.fillWidth: true
            text: root.statusText
            wrapMode: Text.Wrap
            color: root.statusIsError ? "#d70015" : palette.windowText
        }

        Item { Layout.fillHeight: true }
    }
}
