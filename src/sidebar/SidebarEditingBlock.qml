import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Plotboard.Core

// The stream title with its Ready toggle, the stream settings' notice, and the page link with
// its add button.
ColumnLayout {
    id: block

    required property AppModel model
    required property SidebarController controller
    property bool reduceMotion: false
    readonly property bool isStreamTitleFocused: titleField.activeFocus
    readonly property bool streamEditingDisabled: !model.streamSettingsLoaded
                                                  || model.isSavingStreamSettings
    readonly property string addButtonText: SidebarFormat.addPageButtonText(model.hasPageLink)

    spacing: 8

    function endStreamTitleEditing() {
        if (titleField.activeFocus)
            titleField.focus = false
    }

    // A pasted link already on the board is named first; the next press sends it anyway.
    function addPage() {
        if (!block.model.hasPageLink || linkGuard.allows(block.model.pageLinkText))
            block.model.addPage()
    }

    DuplicateLinkGuard {
        id: linkGuard
        model: block.model
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 8

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(titleField.implicitHeight, titleField.threeLines)
            radius: 6
            color: Theme.primaryAt(0.05)
            opacity: block.streamEditingDisabled ? 0.6 : 1

            EndEditingOnOutsideClick {
                anchors.fill: parent
                onEndEditing: block.endStreamTitleEditing()
            }

            Flickable {
                id: titleScroll
                anchors.fill: parent
                contentHeight: titleField.implicitHeight
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds

                TextArea.flickable: TextArea {
                    id: titleField
                    objectName: "streamTitleField"
                    readonly property real threeLines: 3 * fontMetrics.lineSpacing
                                                       + topPadding + bottomPadding
                    text: block.model.streamTitle
                    placeholderText: "Stream title"
                    placeholderTextColor: Theme.secondary
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 13
                    color: Theme.primary
                    padding: 8
                    background: null
                    // Read-only rather than disabled while saving: a disabled field drops the
                    // caret, and taking it back would start an edit from the title not yet read
                    // back.
                    enabled: block.model.streamSettingsLoaded
                    readOnly: block.model.isSavingStreamSettings
                    selectByMouse: true
                    Accessible.name: "Stream title"

                    FontMetrics {
                        id: fontMetrics
                        font: titleField.font
                    }

                    onTextChanged: {
                        if (text !== block.model.streamTitle)
                            block.model.streamTitle = text
                    }
                    Connections {
                        target: block.model
                        function onStreamTitleChanged() {
                            if (titleField.activeFocus)
                                block.model.beginStreamTitleEdit()
                        }
                    }
                    onActiveFocusChanged: {
                        if (activeFocus)
                            block.model.beginStreamTitleEdit()
                        else
                            block.controller.saveStreamTitle()
                    }
                    Keys.onReturnPressed: event => {
                        event.accepted = true
                        block.controller.saveStreamTitle()
                    }
                    Keys.onEnterPressed: event => {
                        event.accepted = true
                        block.controller.saveStreamTitle()
                    }
                }
            }
        }

        AbstractButton {
            id: readyButton
            objectName: "readyButton"
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignVCenter
            leftPadding: 10
            rightPadding: 10
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            enabled: !block.streamEditingDisabled
            checkable: false

            GatedToolTip {
                text: "Toggle stream title readiness"
                hovered: readyButton.hovered
                pressed: readyButton.pressed
            }
            Accessible.name: "Ready"
            Accessible.checkable: true
            Accessible.checked: block.model.isStreamReady
            Accessible.description: block.model.isStreamReady ? "On" : "Off"

            contentItem: Row {
                spacing: 5
                opacity: readyButton.enabled ? 1 : 0.5

                IconImage {
                    anchors.verticalCenter: parent.verticalCenter
                    source: block.model.isStreamReady ? "icons/checkmark-circle-fill.svg"
                                                      : "icons/circle.svg"
                    sourceSize: Qt.size(12, 12)
                    color: readyLabel.color
                }
                Text {
                    id: readyLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Ready"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: block.model.isStreamReady ? "white" : Theme.secondary
                }
            }

            background: Rectangle {
                radius: 6
                color: block.model.isStreamReady ? Theme.green : Theme.primaryAt(0.07)
            }

            onClicked: {
                block.endStreamTitleEditing()
                block.controller.saveStreamTitleAndToggleReady()
            }
        }
    }

    Text {
        objectName: "streamSettingsNotice"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: block.model.streamSettingsNotice !== ""
        text: block.model.streamSettingsNotice
        font.pixelSize: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: browserLine.visible || duplicateNotice.visible ? 0 : 10
        spacing: 8

        TextField {
            id: linkField
            objectName: "pageLinkField"
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            text: block.model.pageLinkText
            placeholderText: "Paste a link"
            placeholderTextColor: Theme.secondary
            font.pixelSize: 13
            color: Theme.primary
            leftPadding: 8
            rightPadding: 8
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            selectByMouse: true
            Accessible.name: "Page link"
            background: Rectangle {
                radius: 6
                color: Theme.primaryAt(0.05)
            }
            onTextEdited: {
                block.model.pageLinkText = text
                linkGuard.reset()
            }
            onAccepted: block.addPage()
        }

        AbstractButton {
            id: addButton
            objectName: "addPageButton"
            Layout.preferredWidth: SidebarFormat.addPageButtonWidth(block.addButtonText)
            Layout.preferredHeight: 30
            hoverEnabled: true
            focusPolicy: Qt.NoFocus

            GatedToolTip {
                text: block.model.hasPageLink ? "Add the pasted link to the plotboard"
                                              : "Add the current Chrome page to the plotboard"
                hovered: addButton.hovered
                pressed: addButton.pressed
            }
            Accessible.name: block.addButtonText

            Behavior on Layout.preferredWidth {
                enabled: !block.reduceMotion
                NumberAnimation {
                    duration: 250
                    easing.type: Easing.InOutQuad
                }
            }

            contentItem: FadingButtonLabel {
                objectName: "addPageLabel"
                text: block.addButtonText
                reduceMotion: block.reduceMotion
                font.pixelSize: 12
                font.bold: true
                color: "white"
            }

            background: Item {
                Rectangle {
                    // The accent shadow below the capsule.
                    anchors.fill: parent
                    anchors.topMargin: 2
                    anchors.bottomMargin: -2
                    radius: height / 2
                    color: Theme.accentAt(0.3)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: addButton.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent
                }
            }

            onClicked: block.addPage()
        }
    }

    Text {
        id: duplicateNotice
        objectName: "pageLinkDuplicate"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: -4
        Layout.bottomMargin: browserLine.visible ? 0 : 10
        visible: linkGuard.notice !== ""
        text: linkGuard.notice
        font.pixelSize: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    // No browser to control: what to do, and the button that does it.
    RowLayout {
        id: browserLine
        objectName: "browserStartLine"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 10
        visible: block.model.browserStartOffer !== ""
        spacing: 8

        Text {
            objectName: "browserStartNotice"
            Layout.fillWidth: true
            text: block.model.browserStartOffer
            font.pixelSize: Theme.caption
            color: Theme.secondary
            wrapMode: Text.Wrap
        }

        AbstractButton {
            id: startButton
            objectName: "startBrowserButton"
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignVCenter
            leftPadding: 10
            rightPadding: 10
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            enabled: !block.model.isStartingBrowser
            Accessible.name: startLabel.text

            contentItem: Text {
                id: startLabel
                text: block.model.isStartingBrowser ? "Starting…" : "Start browser"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.accent
                opacity: startButton.enabled ? 1 : 0.5
                verticalAlignment: Text.AlignVCenter
            }

            background: Rectangle {
                radius: height / 2
                color: startButton.down ? Theme.accentAt(0.2) : Theme.accentAt(0.1)
            }

            onClicked: block.model.startBrowser()
        }
    }
}
