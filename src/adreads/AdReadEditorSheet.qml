import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// The sponsors' reads as the crew edits them, over the ad-read panel's body: the list with Add,
// Edit and Remove (asked first), and the form for one read. Each change is one write; this copy
// reads the catalogue again after it, the others hear of it on the live feed.
Popup {
    id: sheet
    objectName: "adReadEditor"

    required property AdReadTrackerModel tracker
    // The read in the form ({} for a new one); null while the list shows.
    property var editing: null

    signal catalogWritten()

    padding: 16
    focus: true
    closePolicy: Popup.CloseOnEscape

    onAboutToShow: {
        editing = null
        readEditor.clearMessage()
    }

    AdReadEditor {
        id: readEditor
        onSaved: sheet.editing = null
        onWritten: sheet.catalogWritten()
    }

    background: Rectangle {
        radius: 12
        color: Theme.popover
        border.color: Theme.primaryAt(0.15)
        border.width: 1
    }

    contentItem: ColumnLayout {
        objectName: "adReadEditorSheet"
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sheet.editing === null
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    Layout.fillWidth: true
                    text: "Ad Reads"
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Button {
                    objectName: "addAdReadButton"
                    text: "Add Read…"
                    focusPolicy: Qt.NoFocus
                    enabled: !readEditor.isSaving
                    onClicked: {
                        readEditor.clearMessage()
                        sheet.editing = ({})
                    }
                }
                Button {
                    objectName: "adReadEditorDone"
                    text: "Done"
                    focusPolicy: Qt.NoFocus
                    onClicked: sheet.close()
                }
            }

            ListView {
                id: list
                objectName: "adReadEditorList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 4
                boundsBehavior: Flickable.StopAtBounds
                model: sheet.tracker.catalog
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }

                delegate: AdReadEditorEntry {
                    required property var modelData
                    required property int index
                    objectName: "adReadEditorEntry" + index
                    width: list.width - 2
                    read: modelData
                    busy: readEditor.isSaving
                    onEditRequested: {
                        readEditor.clearMessage()
                        sheet.editing = modelData
                    }
                    onRemoveConfirmed: readEditor.removeRead(modelData.id)
                }
            }
        }

        AdReadForm {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sheet.editing !== null
            editor: readEditor
            read: sheet.editing
            onCancelled: {
                readEditor.clearMessage()
                sheet.editing = null
            }
        }

        Text {
            objectName: "adReadEditorMessage"
            Layout.fillWidth: true
            visible: text !== ""
            text: readEditor.isSaving ? "Saving…" : readEditor.message
            font.pixelSize: Theme.caption
            color: readEditor.isError ? Theme.red : Theme.secondary
            wrapMode: Text.Wrap
        }
    }
}
