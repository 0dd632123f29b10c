import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// One sponsor's read in the editor's list: its colour, company and text, with Edit and Remove.
Rectangle {
    id: entry

    property var read
    property bool busy: false

    signal editRequested()
    signal removeConfirmed()

    implicitHeight: 44
    radius: 7
    color: Theme.primaryAt(0.04)
    border.color: Theme.primaryAt(0.08)
    border.width: 1

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 6
        spacing: 8

        Rectangle {
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            radius: 7
            color: Colors.fromHex(entry.read.color)
            border.color: Theme.primaryAt(0.15)
            border.width: 1
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1

            Text {
                objectName: "adReadEditorCompany"
                Layout.fillWidth: true
                text: entry.read.company
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.primary
                elide: Text.ElideRight
            }
            Text {
                Layout.fillWidth: true
                text: entry.read.content
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        HeaderIconButton {
            objectName: "editAdReadButton"
            symbol: "icons/pencil.svg"
            tooltip: "Edit read…"
            enabled: !entry.busy
            onClicked: entry.editRequested()
        }
        HeaderIconButton {
            objectName: "removeAdReadButton"
            symbol: "icons/trash.svg"
            tooltip: "Remove read…"
            enabled: !entry.busy
            onClicked: removeConfirmation.open()

            RemoveAdReadPopover {
                id: removeConfirmation
                x: parent.width - width
                y: parent.height + 4
                company: entry.read.company
                busy: entry.busy
                onConfirmed: entry.removeConfirmed()
            }
        }
    }
}
