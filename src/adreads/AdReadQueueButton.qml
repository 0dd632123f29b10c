import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// One read of the day's queue: in its sponsor's colour, or greyed and struck through once done;
// the current one outlined.
AbstractButton {
    id: button

    property var read
    property string position
    property bool done: false
    property bool current: false
    readonly property color foreground: done ? Theme.secondary : Colors.textColor(read.color)
    readonly property color sponsor: Colors.fromHex(read.color)

    implicitHeight: 29
    focusPolicy: Qt.NoFocus
    Accessible.name: read.company

    background: Rectangle {
        radius: 7
        color: button.done ? Theme.primaryAt(0.06) : Qt.rgba(button.sponsor.r, button.sponsor.g, button.sponsor.b, 0.82)
        border.color: button.current ? Theme.primaryAt(0.65) : Theme.primaryAt(0.08)
        border.width: button.current ? 2 : 1
    }
    contentItem: RowLayout {
        spacing: 8

        Text {
            objectName: "queueCompany"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            text: button.read.company
            font.pixelSize: 12
            font.weight: Font.Medium
            font.strikeout: button.done
            color: button.foreground
            elide: Text.ElideRight
        }
        Text {
            Layout.rightMargin: 10
            text: button.position
            font.family: "monospace"
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: button.foreground
        }
    }
}
