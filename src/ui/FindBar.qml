import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Plotboard.Core

// Finding a post, in the sidebar and in the grid: a field that narrows the board to the posts
// holding what is typed. The model has one filter for both windows, so each bar shows it, and a
// bar shows while a filter is on even if it was typed in the other window. Up and Down ask to
// move the selection through the posts shown, Return to open the selected one; Escape (or the ✕)
// clears the filter and closes the bar.
Rectangle {
    id: bar

    required property AppModel model
    // Opened here (Ctrl+F); it also shows while the other window's bar holds a filter.
    property bool isOpen: false
    readonly property bool isShown: isOpen || model.postFilter !== ""
    readonly property int shownCount: model.shownPostCount
    property real horizontalInset: 12
    property real verticalInset: 8

    signal moveSelection(int step)
    signal openSelection

    implicitHeight: column.implicitHeight + 2 * verticalInset
    color: "transparent"
    visible: isShown

    function open() {
        isOpen = true
        field.forceActiveFocus()
        field.selectAll()
    }

    function close() {
        bar.model.postFilter = ""
        field.text = ""
        isOpen = false
    }

    // What the other window's bar typed.
    Connections {
        target: bar.model
        function onPostFilterChanged() {
            if (field.text !== bar.model.postFilter)
                field.text = bar.model.postFilter
        }
    }
    Component.onCompleted: field.text = bar.model.postFilter

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.topMargin: bar.verticalInset
        anchors.bottomMargin: bar.verticalInset
        anchors.leftMargin: bar.horizontalInset
        anchors.rightMargin: bar.horizontalInset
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
                Keys.onUpPressed: bar.moveSelection(-1)
                Keys.onDownPressed: bar.moveSelection(1)
                onAccepted: bar.openSelection()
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
