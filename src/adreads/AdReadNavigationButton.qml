import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// PREVIOUS or NEXT, with the company it goes to.
AbstractButton {
    id: button

    property string label
    property string company

    implicitHeight: 34
    focusPolicy: Qt.NoFocus
    Accessible.name: label + " " + company

    background: Rectangle {
        radius: 9
        color: Theme.primaryAt(button.pressed ? 0.12 : 0.06)
        border.color: Theme.primaryAt(0.12)
        border.width: 1
    }
    contentItem: RowLayout {
        spacing: 8

        Text {
            Layout.leftMargin: 12
            text: button.label
            font.pixelSize: 11
            font.bold: true
            color: Theme.primary
        }
        Text {
            Layout.fillWidth: true
            Layout.rightMargin: 12
            text: button.company
            font.pixelSize: 11
            color: Theme.primary
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignRight
        }
    }
}
