import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import Plotboard.Core

// The board in the sidebar: section headers, posts and drop zones in one lazily built list. It
// tells the model which section is at its top and scrolls when the model asks.
Item {
    id: root

    required property AppModel model
    required property SidebarListModel listModel
    required property SidebarController controller
    readonly property alias list: list

    ActivityIndicator {
        id: loading
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -12
        visible: root.model.isLoading && root.model.rowModel.count === 0
    }
    Text {
        visible: loading.visible
        anchors.top: loading.bottom
        anchors.topMargin: 6
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Loading previews…"
        font.pixelSize: Theme.caption
        color: Theme.secondary
    }

    Column {
        objectName: "emptyState"
        visible: !loading.visible && root.model.totalPostCount === 0
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 9

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "icons/rectangle-stack.svg"
            sourceSize: Qt.size(30, 30)
            opacity: 0.5
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "No posts in the plotboard"
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.secondary
        }
        Text {
            width: parent.width
            visible: root.model.isError
            horizontalAlignment: Text.AlignHCenter
            text: root.model.status
            font.pixelSize: Theme.caption
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }

    ListView {
        id: list
        objectName: "sidebarList"
        anchors.fill: parent
        visible: !loading.visible && root.model.totalPostCount > 0
        clip: true
        topMargin: 12
        bottomMargin: 12
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: false
        cacheBuffer: 600
        model: root.listModel

        delegate: DelegateChooser {
            role: "kind"

            DelegateChoice {
                roleValue: "header"
                SidebarSectionHeader {
                    width: ListView.view.width
                    appModel: root.model
                }
            }
            DelegateChoice {
                roleValue: "post"
                SidebarPost {
                    width: ListView.view.width
                    appModel: root.model
                    controller: root.controller
                }
            }
            DelegateChoice {
                roleValue: "end"
                SidebarImageEndDropZone {
                    width: ListView.view.width
                    controller: root.controller
                }
            }
        }

        // The entry at the top edge, and where each built header's bottom edge is; the list
        // model places the headers that have no delegate.
        function reportPositions() {
            if (!visible || count === 0)
                return
            const top = indexAt(width / 2, Math.max(contentY, originY) + 1)
            const headers = root.listModel.headerIndexes()
            const built = {}
            for (let i = 0; i < headers.length; ++i) {
                const header = itemAtIndex(headers[i])
                if (header)
                    built[headers[i]] = header.mapToItem(list, 0, header.height).y
            }
            root.controller.reportHeaderPositions(root.listModel.headerPositions(built, top))
        }

        onContentYChanged: reportPositions()
        onContentHeightChanged: reportPositions()
        onHeightChanged: reportPositions()
        onVisibleChanged: {
            if (visible)
                root.controller.listAppeared()
        }
        Component.onCompleted: {
            if (visible)
                root.controller.listAppeared()
        }

        function scrollTo(index) {
            if (index >= 0)
                positionViewAtIndex(index, ListView.Beginning)
        }
        Connections {
            target: root.controller
            function onScrollToSectionRequested(sectionID) {
                list.scrollTo(root.listModel.sectionScrollIndex(sectionID))
            }
            function onScrollToPostRequested(postID) {
                list.scrollTo(root.listModel.postIndex(postID))
            }
        }
    }

    Rectangle {
        objectName: "uploadingOverlay"
        visible: root.model.isUploadingImages
        anchors.top: parent.top
        anchors.topMargin: 10
        anchors.horizontalCenter: parent.horizontalCenter
        width: uploading.implicitWidth + 24
        height: uploading.implicitHeight + 16
        radius: height / 2
        color: Theme.material
        border.color: Theme.primaryAt(0.12)
        border.width: 1

        Row {
            id: uploading
            anchors.centerIn: parent
            spacing: 8

            ActivityIndicator {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 14
                implicitHeight: 14
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Uploading image…"
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                color: Theme.primary
            }
        }
    }
}
