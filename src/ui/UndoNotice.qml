import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// The passing notice over a board ("Post removed.") with its Undo, while the model shows one.
Rectangle {
    id: notice
    objectName: "undoNotice"

    property AppModel appModel

    visible: appModel && appModel.notice !== ""
    implicitWidth: layout.implicitWidth + 28
    implicitHeight: 36
    radius: height / 2
    color: Qt.rgba(0.16, 0.16, 0.17, 0.94)

    RowLayout {
        id: layout
        anchors.centerIn: parent
        spacing: 14

        Text {
            objectName: "undoNoticeText"
            text: notice.appModel ? notice.appModel.notice : ""
            font.pixelSize: Theme.body
            color: "white"
        }
        AbstractButton {
            id: undoButton
            objectName: "undoNoticeButton"
            visible: notice.appModel && notice.appModel.noticeOffersUndo
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            Accessible.name: "Undo"
            onClicked: notice.appModel.undo()

            contentItem: Text {
                text: "Undo"
                font.pixelSize: Theme.body
                font.bold: true
                color: undoButton.hovered ? "#5ac8fa" : "#0a84ff"
            }
        }
    }
}
