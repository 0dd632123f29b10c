import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Plotboard.Core

// Finding a post: a field that narrows the board to the posts holding what is typed. Up and Down
// move the selection through them, Return opens the selected one, Escape (or the ✕) clears the
// field and closes the bar.
Rectangle {
    id: bar

    required property AppModel model
    required property SidebarController controller
    property bool isOpen: false
    // Posts shown while finding.
    property int shownCount: 0

    implicitHeight: column.implicitHeight + 16
    color: "transparent"
    visible: isOpen && !model.isSidebarMinimized

    function open() {
        isOpen = true
        field.forceActiveFocus()
        field.selectAll()
    }

    function close() {
        field.text = ""
        bar.model.postFilter = ""
        isOpen = false
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            TextField {
                id: field
                objectName: "findField"
                Layout.fillWidth: true
                Layout.preferredHeight: 30
                placeholderText: "Find a post"
                placeholderTextColor: Theme.secondary
                font.pixelSize: 13
                color: Theme.primary
                leftPadding: 26
                rightPadding: 8
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                Accessible.name: "Find a post"
                background: Rectangle {
                    radius: 6
                    color: Theme.primaryAt(0.05)

                    IconImage {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        source: "icons/magnifyingglass.svg"
                        sourceSize: Qt.size(12, 12)
                        color: Theme.secondary
                    }
                }
                onTextEdited: bar.model.postFilter = text
                Keys.onEscapePressed: bar.close()
                Keys.onUpPressed: bar.controller.selectShownPost(-1)
                Keys.onDownPressed: bar.controller.selectShownPost(1)
                onAccepted: bar.controller.openSelectedPost()
            }

            HeaderIconButton {
                objectName: "closeFindButton"
                symbol: "icons/xmark.svg"
                tooltip: "Stop finding"
                onClicked: bar.close()
            }
        }

        Text {
            objectName: "findSummary"
            visible: field.text.trim() !== ""
            Layout.fillWidth: true
            text: bar.shownCount === 0 ? "No posts found"
                                       : bar.shownCount === 1 ? "1 post found"
                                                              : bar.shownCount + " posts found"
            font.pixelSize: 11
            color: Theme.secondary
            elide: Text.ElideRight
        }
    }
}
