import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Plotboard.Core

// One page submission in its small panel: a spinner while the page is being added, a green
// check once it was, an orange warning with the failure and Retry when it failed.
Item {
    id: view
    objectName: "pageSendingView"

    required property AppModel model
    // {id, link, state: "sending" | "sent" | "failed", message}
    required property var submission
    readonly property string state_: submission ? submission.state : "sending"
    readonly property string link: submission ? submission.link : ""

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: 14
        color: Theme.ultraThinMaterial
        border.color: Theme.primaryAt(0.12)
        border.width: 1
    }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 15
        anchors.rightMargin: 15
        spacing: 10

        Item {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 18
            implicitHeight: 18

            ActivityIndicator {
                objectName: "sendingSpinner"
                anchors.centerIn: parent
                width: 16
                height: 16
                visible: view.state_ === "sending"
            }
            IconImage {
                objectName: "sendingCheck"
                anchors.fill: parent
                visible: view.state_ === "sent"
                source: "icons/checkmark-circle-fill.svg"
                sourceSize: Qt.size(18, 18)
                color: Theme.green
            }
            IconImage {
                objectName: "sendingWarning"
                anchors.fill: parent
                visible: view.state_ === "failed"
                source: "icons/exclamationmark-circle-fill.svg"
                sourceSize: Qt.size(18, 18)
                color: Theme.orange
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 4

            Text {
                objectName: "sendingTitle"
                Layout.fillWidth: true
                text: view.state_ === "sending" ? "Sending page…"
                    : view.state_ === "sent" ? "Page added"
                    : (view.submission ? view.submission.message : "")
                font.pixelSize: 12
                font.weight: view.state_ === "failed" ? Font.Normal : Font.DemiBold
                color: view.state_ === "failed" ? Theme.secondary : Theme.primary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                id: linkLabel
                objectName: "sendingLink"
                Layout.fillWidth: true
                text: view.link !== "" ? view.link : "Current Chrome page"
                font.pixelSize: 12
                color: Theme.secondary
                elide: Text.ElideMiddle
                maximumLineCount: 1

                HoverHandler {
                    id: linkHover
                }
                GatedToolTip {
                    text: view.link
                    hovered: linkHover.hovered
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 6
            visible: view.state_ !== "sending"

            AbstractButton {
                id: retry
                objectName: "sendingRetry"
                visible: view.state_ === "failed"
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                padding: 2
                text: "Retry"
                Accessible.name: text
                contentItem: Text {
                    text: retry.text
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.accent
                    opacity: retry.pressed ? 0.6 : 1
                }
                onClicked: view.model.retrySubmission(view.submission.id)
            }
            AbstractButton {
                id: dismiss
                objectName: "sendingDismiss"
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                implicitWidth: 18
                implicitHeight: 18
                Accessible.name: "Dismiss submission"
                contentItem: IconImage {
                    source: "icons/xmark.svg"
                    sourceSize: Qt.size(10, 10)
                    color: Theme.secondary
                    opacity: dismiss.pressed ? 0.6 : 1
                }
                onClicked: view.model.dismissSubmission(view.submission.id)
            }
        }
    }
}
