import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// One sponsor's read, new or edited: company, text and colour. What the backend would refuse
// (over-long texts, a colour that is not "#RRGGBB") is said as the person types, and Save waits
// until the read is fine; Return in the company saves.
ColumnLayout {
    id: form

    required property AdReadEditor editor
    // The read edited ({} for a new one); null while the form is not in use.
    property var read: null
    readonly property bool isNew: read !== null && read.id === undefined
    readonly property string problem: editor.problem(companyField.text, contentField.text,
                                                     colorPicker.color)
    readonly property string typingProblem: editor.typingProblem(companyField.text,
                                                                 contentField.text,
                                                                 colorPicker.color)
    readonly property bool canSave: problem === "" && !editor.isSaving

    signal cancelled()

    spacing: 10

    function save() {
        if (!canSave)
            return
        if (isNew)
            editor.addRead(companyField.text, contentField.text, colorPicker.color)
        else
            editor.updateRead(read.id, companyField.text, contentField.text, colorPicker.color)
    }

    onReadChanged: {
        if (read === null)
            return
        companyField.text = read.company || ""
        contentField.text = read.content || ""
        const color = read.color || editor.swatches[0]
        colorPicker.color = editor.isColor(color) ? color.toUpperCase()
                                                  : editor.isColor("#" + color)
                                                    ? "#" + color.toUpperCase() : color
        Qt.callLater(() => companyField.forceActiveFocus())
    }

    Text {
        text: form.isNew ? "New Read" : "Edit Read"
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.primary
    }

    TextField {
        id: companyField
        objectName: "adReadCompanyField"
        Layout.fillWidth: true
        placeholderText: "Company"
        font.pixelSize: Theme.body
        selectByMouse: true
        Accessible.name: "Company"
        Keys.onReturnPressed: form.save()
        Keys.onEnterPressed: form.save()
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.preferredHeight: 140

        TextArea {
            id: contentField
            objectName: "adReadContentField"
            placeholderText: "What the host reads"
            font.pixelSize: Theme.body
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            Accessible.name: "Text of the read"
        }
    }

    AdReadColorPicker {
        id: colorPicker
        Layout.fillWidth: true
        swatches: form.editor.swatches
        valid: form.editor.isColor(color)
    }

    Text {
        objectName: "adReadFormProblem"
        Layout.fillWidth: true
        visible: form.typingProblem !== ""
        text: form.typingProblem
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
            objectName: "adReadFormCancel"
            text: "Cancel"
            focusPolicy: Qt.NoFocus
            onClicked: form.cancelled()
        }
        Button {
            id: saveButton
            objectName: "adReadFormSave"
            text: form.isNew ? "Add Read" : "Save"
            enabled: form.canSave
            focusPolicy: Qt.NoFocus
            onClicked: form.save()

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

    Item {
        Layout.fillHeight: true
    }
}
