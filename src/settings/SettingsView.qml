import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Plotboard.Core

// The settings panel's card: who this copy belongs to, the browser-tracking notice, and
// "Check for Updates…", whose answer covers the card until dismissed.
Item {
    id: root

    required property AppModel model
    required property UpdateChecker updateChecker
    required property QtObject delegate
    readonly property real cornerRadius: 18

    implicitWidth: 290
    implicitHeight: 280

    Rectangle {
        id: card
        anchors.fill: parent
        radius: root.cornerRadius
        color: Theme.material
    }

    // The panel moves by its background.
    MouseArea {
        anchors.fill: parent
        onPressed: root.Window.window.startSystemMove()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 12

            Text {
                text: "Settings"
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            Item {
                Layout.fillWidth: true
            }
            HeaderIconButton {
                objectName: "closeSettingsButton"
                symbol: "icons/xmark.svg"
                tooltip: "Close Settings"
                circleOpacity: hovered ? 0.14 : 0.07
                onClicked: root.delegate.close()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.primaryAt(0.1)
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 8
            spacing: 6

            Text {
                text: "Person"
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.secondary
            }
            Repeater {
                model: ["Brix", "Calum", "Other"]

                AbstractButton {
                    id: row
                    required property string modelData
                    readonly property bool selected: root.model.selectedSettingsPerson === modelData
                    objectName: "personRow" + modelData
                    Layout.fillWidth: true
                    implicitHeight: 17
                    focusPolicy: Qt.NoFocus
                    Accessible.name: modelData
                    onClicked: root.model.choosePerson(modelData)

                    contentItem: RowLayout {
                        spacing: 10

                        IconImage {
                            objectName: row.selected ? "selectedPersonMark" : "personMark"
                            source: row.selected ? "icons/largecircle-fill-circle.svg"
                                                 : "icons/circle.svg"
                            sourceSize: Qt.size(15, 15)
                            color: row.selected ? Theme.accent : Theme.secondary
                        }
                        Text {
                            text: row.modelData
                            font.pixelSize: Theme.body
                            color: Theme.primary
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                    }
                    // The whole line is the hit area.
                    background: Rectangle {
                        color: "transparent"
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                text: "Brix and Calum share their latest X post from Chrome while Plotboard is running."
                font.pixelSize: Theme.caption
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "browserTrackingNotice"
                Layout.fillWidth: true
                visible: root.model.browserTrackingNotice !== ""
                text: root.model.browserTrackingNotice
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: Theme.secondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        Item {
            Layout.fillHeight: true
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.primaryAt(0.1)
        }

        // Where this copy's board is; sharing a board served from here, or choosing another.
        RowLayout {
            objectName: "connectionRow"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 12
            Layout.preferredHeight: 34
            spacing: 6

            IconImage {
                source: "icons/rectangle-stack.svg"
                sourceSize: Qt.size(14, 14)
                color: Theme.secondary
            }
            Text {
                objectName: "connectionSummary"
                Layout.fillWidth: true
                text: connection.summary
                Accessible.name: "Board: " + connection.summary
                font.pixelSize: Theme.body
                color: Theme.primary
                elide: Text.ElideRight
            }
            LinkButton {
                objectName: "shareBoardButton"
                visible: connection.isLocal
                text: "Share…"
                onClicked: shareSheet.visible = true
            }
            LinkButton {
                objectName: "changeConnectionButton"
                text: "Change…"
                onClicked: {
                    root.model.isChoosingConnection = true
                    root.delegate.close()
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.primaryAt(0.1)
        }

        AbstractButton {
            objectName: "checkForUpdatesRow"
            Layout.fillWidth: true
            implicitHeight: 40
            focusPolicy: Qt.NoFocus
            Accessible.name: "Check for Updates…"
            onClicked: root.delegate.checkForUpdates()

            contentItem: RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8

                IconImage {
                    source: "icons/arrow-triangle-2-circlepath.svg"
                    sourceSize: Qt.size(14, 14)
                    color: Theme.primary
                }
                Text {
                    text: "Check for Updates…"
                    font.pixelSize: Theme.body
                    color: Theme.primary
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            background: Rectangle {
                color: "transparent"
            }
        }
    }

    ConnectionSetup {
        id: connection
        model: root.model
    }

    ShareBoardSheet {
        id: shareSheet
        objectName: "shareSheet"
        anchors.fill: parent
        cornerRadius: root.cornerRadius
        setup: connection
        visible: false
    }

    // The answer of a check, over the card like a sheet.
    Rectangle {
        id: updateSheet
        objectName: "updateSheet"
        anchors.fill: parent
        radius: root.cornerRadius
        // Opaque: the settings under it would show through the card's material.
        color: Qt.rgba(Theme.material.r, Theme.material.g, Theme.material.b, 1)
        visible: root.updateChecker.state !== UpdateChecker.Idle

        // Clicks stay on the sheet.
        MouseArea {
            anchors.fill: parent
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 12

            Item {
                Layout.fillHeight: true
            }
            IconImage {
                Layout.alignment: Qt.AlignHCenter
                source: "icons/arrow-triangle-2-circlepath.svg"
                sourceSize: Qt.size(28, 28)
                color: root.updateChecker.state === UpdateChecker.Failed ? Theme.red : Theme.accent
            }
            Text {
                objectName: "updateMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.updateChecker.message
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.primary
                wrapMode: Text.Wrap
                maximumLineCount: 5
                elide: Text.ElideRight
            }
            Item {
                Layout.fillHeight: true
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                visible: root.updateChecker.state !== UpdateChecker.Checking

                SheetButton {
                    objectName: "updateDismissButton"
                    text: root.updateChecker.canDownload ? "Not Now" : "OK"
                    onClicked: root.updateChecker.dismiss()
                }
                SheetButton {
                    objectName: "updateDownloadButton"
                    visible: root.updateChecker.canDownload
                    text: "Download"
                    prominent: true
                    onClicked: {
                        root.updateChecker.openDownload()
                        root.updateChecker.dismiss()
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.color: Theme.primaryAt(0.12)
        border.width: 1
    }
}
