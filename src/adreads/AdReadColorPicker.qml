import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// A sponsor's colour: one of a few swatches, or any "#RRGGBB" typed into the hex field.
ColumnLayout {
    id: picker

    // The hex field's text, as typed.
    property string color
    property var swatches: []
    property bool valid: true

    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Repeater {
            model: picker.swatches

            delegate: AbstractButton {
                id: swatch

                required property string modelData
                required property int index

                objectName: "adReadSwatch" + index
                implicitWidth: 22
                implicitHeight: 22
                focusPolicy: Qt.NoFocus
                checked: picker.color.trim().toUpperCase() === modelData
                Accessible.name: "Colour " + modelData

                background: Rectangle {
                    radius: width / 2
                    color: swatch.modelData
                    border.color: swatch.checked ? Theme.primaryAt(0.7) : Theme.primaryAt(0.15)
                    border.width: swatch.checked ? 2 : 1
                }
                onClicked: picker.color = modelData
            }
        }

        TextField {
            id: hexField
            objectName: "adReadColorField"
            Layout.fillWidth: true
            text: picker.color
            placeholderText: "#RRGGBB"
            font.family: "monospace"
            font.pixelSize: Theme.body
            selectByMouse: true
            Accessible.name: "Colour, # and six hex digits"
            color: picker.valid ? Theme.primary : Theme.red
            onTextEdited: picker.color = text
        }
    }
}
