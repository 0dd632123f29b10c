import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// Naming a new row, or retitling and describing a row, beside its label column. What the board
// would refuse (an empty, over-long or taken title) is said as the person types, and Save waits
// until it is fine; Return in the title saves, Escape cancels.
Popup {
    id: popover
    objectName: "rowEditor"

    property AppModel appModel
    // The row edited; "" for a new row.
    property string sectionID
    property string initialTitle
    property string initialDescription
    readonly property bool isNew: sectionID === ""
    readonly property string problem: appModel && opened
                                      ? appModel.rowEditProblem(sectionID, titleField.text,
                                                                descriptionField.text)
                                      : ""
    readonly property bool canSave: problem === "" && appModel && !appModel.isChangingRows

    width: 300
    padding: 16
    margins: 8
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    function save() {
        if (!canSave)
            return
        if (isNew)
            appModel.addRow(titleField.text)
        else
            appModel.updateRow(sectionID, titleField.text, descriptionField.text)
        close()
    }

    onAboutToShow: {
        titleField.text = initialTitle
        descriptionField.text = initialDescription
    }
    onOpened: Qt.callLater(() => { titleField.forceActiveFocus(); titleField.selectAll() })

    background: Rectangle {
        radius: 10
        color: Theme.popover
        border.color: Theme.primaryAt(0.15)
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 10

        Text {
            text: popover.isNew ? "New Row" : "Edit Row"
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
        }

        TextField {
            id: titleField
            objectName: "rowTitleField"
            Layout.fillWidth: true
            placeholderText: "Title"
            font.pixelSize: Theme.body
            selectByMouse: true
            Accessible.name: "Row title"
            Keys.onReturnPressed: popover.save()
            Keys.onEnterPressed: popover.save()
        }

        TextArea {
            id: descriptionField
            objectName: "rowDescriptionField"
            visible: !popover.isNew
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            placeholderText: "Description"
            font.pixelSize: Theme.body
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            Accessible.name: "Row description"
        }

        Text {
            objectName: "rowEditorProblem"
            Layout.fillWidth: true
            // An empty title is plain to see; the rest are said.
            visible: popover.problem !== "" && titleField.text.trim() !== ""
            text: popover.problem
            font.pixelSize: Theme.caption
            color: Theme.red
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "rowEditorCancel"
                text: "Cancel"
                focusPolicy: Qt.NoFocus
                onClicked: popover.close()
            }
            Button {
                id: saveButton
                objectName: "rowEditorSave"
                text: popover.isNew ? "Add Row" : "Save"
                enabled: popover.canSave
                focusPolicy: Qt.NoFocus
                highlighted: true
                onClicked: popover.save()

                contentItem: Text {
                    text: saveButton.text
                    font: saveButton.font
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 64
                    radius: 6
                    color: Theme.accent
                    opacity: saveButton.enabled ? 1 : 0.45
                }
            }
        }
    }
}
