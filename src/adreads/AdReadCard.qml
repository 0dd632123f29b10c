import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// The current ad read, large, in its sponsor's colour (greyed once done).
AbstractButton {
    id: card

    property var read: null
    property bool done: false
    property string position
    readonly property color foreground: done ? Theme.secondary
                                             : Colors.textColor(read ? read.color : "")

    focusPolicy: Qt.NoFocus
    Accessible.name: read ? read.company : ""

    background: Rectangle {
        radius: 12
        color: card.done ? Theme.primaryAt(0.07) : Colors.fromHex(card.read ? card.read.color : "")
        border.color: Theme.primaryAt(0.12)
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 15
            Layout.rightMargin: 15
            Layout.topMargin: 15

            Text {
                objectName: "currentAdReadCompany"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                text: card.read ? card.read.company : ""
                font.pixelSize: 34
                font.bold: true
                // A long sponsor name shrinks to fit before it is cut.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 22
                color: card.foreground
                elide: Text.ElideRight
            }
            Text {
                Layout.alignment: Qt.AlignBaseline
                text: card.position
                font.family: "monospace"
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: card.done ? Theme.secondary : card.foreground
                opacity: card.done ? 1 : 0.75
            }
        }
        Text {
            objectName: "currentAdReadContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 15
            Layout.rightMargin: 15
            Layout.topMargin: 12
            Layout.bottomMargin: 15
            text: card.read ? card.read.content : ""
            textFormat: Text.PlainText
            font.pixelSize: 15
            lineHeight: 1.15
            color: card.foreground
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            verticalAlignment: Text.AlignTop
        }
    }
}
