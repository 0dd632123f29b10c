import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// The ad-read panel's content: the position, Reset, "Edit reads…" and close in a header that drags
// the panel sideways (a double-click folds it), the current read large in its sponsor's colour,
// PREVIOUS and NEXT, and the day's queue with done reads greyed and struck through.
Item {
    id: root

    required property AdReadTrackerModel tracker
    required property QtObject delegate
    readonly property real cornerRadius: 18
    readonly property var reads: tracker.adReads
    readonly property int count: tracker.count
    readonly property int currentIndex: tracker.currentIndex
    readonly property var completed: tracker.completedIDs
    readonly property bool hasCurrent: currentIndex >= 0 && currentIndex < count
    readonly property var current: hasCurrent ? reads[currentIndex] : null

    implicitWidth: 390
    implicitHeight: 640

    function isDone(read) {
        return !!read && completed.indexOf(read.id) >= 0
    }
    function twoDigits(n) {
        return n < 10 ? "0" + n : "" + n
    }

    AdReadDayWatcher {
        tracker: root.tracker
        running: root.Window.window ? root.Window.window.visible : false
    }

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: Theme.material
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: header.implicitHeight + 16

            AdReadHeaderDragArea {
                objectName: "adReadHeaderDragArea"
                anchors.fill: parent
                onDoubleClicked: root.delegate.toggleMinimized()
            }

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 8
                anchors.bottomMargin: 8

                Text {
                    objectName: "adReadPosition"
                    text: (root.count === 0 ? 0 : root.currentIndex + 1) + "/" + root.count
                    font.pixelSize: Theme.title3
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }
                Item {
                    Layout.fillWidth: true
                }
                AbstractButton {
                    id: resetButton
                    objectName: "adReadResetButton"
                    visible: root.completed.length > 0
                    focusPolicy: Qt.NoFocus
                    text: "Reset"
                    Accessible.name: text
                    contentItem: Text {
                        text: resetButton.text
                        font.pixelSize: Theme.body
                        font.weight: Font.DemiBold
                        color: Theme.secondary
                        opacity: resetButton.pressed ? 0.6 : 1
                    }
                    background: null
                    onClicked: root.tracker.resetCompletion()
                }
                HeaderIconButton {
                    objectName: "editAdReadsButton"
                    visible: !root.tracker.isMinimized
                    symbol: "icons/pencil.svg"
                    tooltip: "Edit reads…"
                    circleOpacity: hovered ? 0.14 : 0.07
                    onClicked: {
                        // Typing goes to the panel while the sheet is open.
                        root.Window.window.requestActivate()
                        editorSheet.open()
                    }
                }
                HeaderIconButton {
                    objectName: "closeAdReadsButton"
                    symbol: "icons/xmark.svg"
                    tooltip: "Close Ad Reads"
                    circleOpacity: hovered ? 0.14 : 0.07
                    onClicked: root.delegate.close()
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            visible: !root.tracker.isMinimized
            color: Theme.primaryAt(0.1)
        }

        // Folded, the header keeps to the top.
        Item {
            Layout.fillHeight: true
            visible: root.tracker.isMinimized
        }

        Text {
            objectName: "adReadEmptyMessage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !root.tracker.isMinimized && !root.hasCurrent
            text: root.tracker.emptyMessage
            font.pixelSize: Theme.body
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.topMargin: 10
            visible: !root.tracker.isMinimized && root.hasCurrent
            spacing: 8

            AdReadCard {
                objectName: "currentAdRead"
                Layout.fillWidth: true
                Layout.preferredHeight: 220
                read: root.current
                done: root.isDone(root.current)
                position: root.twoDigits(root.currentIndex + 1) + "/" + root.count
                onClicked: {
                    if (done)
                        root.tracker.setCompleted(read.id, false)
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                AdReadNavigationButton {
                    objectName: "previousAdReadButton"
                    Layout.fillWidth: true
                    label: "PREVIOUS:"
                    company: root.count > 0
                             ? root.reads[(root.currentIndex + root.count - 1) % root.count].company
                             : ""
                    onClicked: root.tracker.showPrevious()
                }
                AdReadNavigationButton {
                    objectName: "nextAdReadButton"
                    Layout.fillWidth: true
                    label: "NEXT:"
                    company: root.count > 0 ? root.reads[(root.currentIndex + 1) % root.count].company
                                            : ""
                    onClicked: root.tracker.completeCurrentAndShowNext()
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.primaryAt(0.18)
                }
                ListView {
                    id: queue
                    objectName: "adReadQueue"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 4
                    boundsBehavior: Flickable.StopAtBounds
                    model: root.reads
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AsNeeded
                    }

                    delegate: AdReadQueueButton {
                        required property var modelData
                        required property int index
                        objectName: "adReadQueueEntry" + index
                        width: queue.width - 2
                        read: modelData
                        position: root.twoDigits(index + 1)
                        done: root.isDone(modelData)
                        current: index === root.currentIndex
                        onClicked: {
                            if (index >= root.count)
                                return
                            if (done)
                                root.tracker.setCompleted(modelData.id, false)
                            else
                                root.tracker.currentIndex = index
                        }
                    }

                    NumberAnimation {
                        id: queueScroll
                        target: queue
                        property: "contentY"
                        duration: 340
                        easing.type: Easing.InOutQuad
                    }

                    // Brings the current read to the top of the queue where the list allows.
                    function scrollSmoothly(index) {
                        const most = Math.max(contentHeight - height, 0)
                        const target = Math.min(most, Math.max(index * 33, 0)) + originY
                        if (Math.abs(contentY - target) <= 0.5)
                            return
                        queueScroll.stop()
                        queueScroll.from = contentY
                        queueScroll.to = target
                        queueScroll.start()
                    }
                }
            }
        }
    }

    Connections {
        target: root.tracker
        function onCurrentIndexChanged() {
            Qt.callLater(() => queue.scrollSmoothly(root.tracker.currentIndex))
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.color: Theme.primaryAt(0.13)
        border.width: 1
    }

    AdReadEditorSheet {
        id: editorSheet
        x: 8
        y: 8
        width: root.width - 16
        height: root.height - 16
        tracker: root.tracker
        onCatalogWritten: root.delegate.reloadCatalog()
    }
}
