import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// A band's add-post popover, above its "+" card: paste a link and press "Add Post". It stays open
// with a spinner until the post is on the board, then closes; a failure shows the status line's
// text and keeps the link, with the caret in it. A link already on the board is named first.
Popup {
    id: popover
    objectName: "addPostPopover"

    property AppModel appModel
    property string sectionID
    property string sectionTitle
    property var appendPosition: 0
    readonly property alias form: form

    x: parent ? (parent.width - width) / 2 : 0
    y: -height - 12
    width: 330
    padding: 16
    margins: 8
    focus: true
    closePolicy: form.isSubmitting ? Popup.NoAutoClose
                                   : Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    AddPostForm {
        id: form
        model: popover.appModel
        sectionID: popover.sectionID
        appendPosition: popover.appendPosition
        onAdded: popover.close()
    }

    onAboutToShow: form.reset()
    // The caret is in the editor once the popover is up.
    onOpened: Qt.callLater(() => editor.forceActiveFocus())

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.material
            border.color: Theme.primaryAt(0.15)
            border.width: 1
        }
        Rectangle {
            // The arrow on the bottom edge, pointing at the card.
            x: parent.width / 2 - width / 2
            y: parent.height - height / 2 - 1
            width: 12
            height: 12
            rotation: 45
            color: Theme.material
            border.color: Theme.primaryAt(0.15)
            border.width: 1
            z: -1
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        ColumnLayout {
            spacing: 2

            Text {
                text: "Add Post"
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Text {
                text: "Add to " + popover.sectionTitle
                font.pixelSize: Theme.caption
                color: Theme.secondary
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 82

            Rectangle {
                anchors.fill: parent
                radius: 9
                color: Theme.primaryAt(0.07)
            }
            Text {
                visible: editor.text === ""
                x: 11
                y: 10
                text: "Paste an X post or article link"
                font.pixelSize: Theme.body
                color: Theme.tertiary
            }
            Flickable {
                anchors.fill: parent
                anchors.margins: 6
                contentHeight: editor.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                TextArea.flickable: TextArea {
                    id: editor
                    objectName: "addPostEditor"
                    text: form.linkText
                    font.pixelSize: Theme.body
                    color: Theme.primary
                    wrapMode: TextEdit.WrapAnywhere
                    padding: 4
                    background: null
                    selectByMouse: true
                    enabled: !form.isSubmitting
                    Accessible.name: "Link"
                    onTextChanged: form.linkText = text
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 9
                color: "transparent"
                border.color: Theme.primaryAt(0.15)
                border.width: 1
            }
        }

        Text {
            objectName: "addPostError"
            Layout.fillWidth: true
            visible: form.errorMessage !== ""
            text: form.errorMessage
            font.pixelSize: Theme.caption
            color: Theme.red
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "addPostDuplicate"
            Layout.fillWidth: true
            visible: form.duplicateNotice !== ""
            text: form.duplicateNotice
            font.pixelSize: Theme.caption
            color: Theme.secondary
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "addPostCancel"
                text: "Cancel"
                enabled: !form.isSubmitting
                focusPolicy: Qt.NoFocus
                onClicked: popover.close()
            }
            Button {
                id: addButton
                objectName: "addPostSubmit"
                text: "Add Post"
                enabled: form.canSubmit
                focusPolicy: Qt.NoFocus
                highlighted: true
                Accessible.name: "Add Post"
                onClicked: form.submit()

                contentItem: Item {
                    implicitWidth: Math.max(42, addLabel.implicitWidth)
                    implicitHeight: addLabel.implicitHeight

                    Text {
                        id: addLabel
                        anchors.centerIn: parent
                        visible: !form.isSubmitting
                        text: addButton.text
                        font: addButton.font
                        color: "white"
                    }
                    ActivityIndicator {
                        anchors.centerIn: parent
                        visible: form.isSubmitting
                        implicitWidth: 14
                        implicitHeight: 14
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: Theme.accent
                    opacity: addButton.enabled || form.isSubmitting ? 1 : 0.45
                }
            }
        }
    }
}
