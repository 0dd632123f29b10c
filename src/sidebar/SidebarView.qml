import QtQuick
import QtQuick.Layouts
import Plotboard.Core

// The sidebar: header, stream-title and page-link editing, the board's list and the footer. While
// minimised only the header shows; the refresh loops run for as long as the view is shown.
Item {
    id: sidebar

    required property AppModel model
    property real cornerRadius: 18
    property bool reduceMotion: Theme.reduceMotion
    property bool isCloseButtonHovered: false
    readonly property bool isStreamTitleFocused: editing.isStreamTitleFocused
    readonly property alias controller: controller
    // No board yet, or the person is choosing another: the choices take the board's place.
    readonly property bool isChoosingBoard: model.needsConnection || model.isChoosingConnection
    readonly property bool showsBoard: !model.isSidebarMinimized && !isChoosingBoard

    signal toggleExpansion
    signal toggleMinimize
    signal openSettings
    signal openAdReads
    signal adReadCatalogChanged
    signal goToPerson(string person)

    SidebarController {
        id: controller
        model: sidebar.model
        onToggleExpansion: sidebar.toggleExpansion()
    }

    SidebarListModel {
        id: listModel
        model: sidebar.model
    }

    // Ctrl+F (⌘F on macOS) finds a post; a minimised sidebar is restored first.
    Shortcut {
        sequences: [StandardKey.Find]
        onActivated: {
            if (sidebar.model.isSidebarMinimized)
                sidebar.toggleMinimize()
            findBar.open()
        }
    }

    // Ctrl+Z (⌘Z) takes back this copy's last removal or move of a post.
    Shortcut {
        sequences: [StandardKey.Undo]
        onActivated: sidebar.model.undo()
    }

    // Delete or Backspace takes the selected post off the board (not while typing).
    Shortcut {
        sequences: [StandardKey.Delete, "Backspace"]
        enabled: sidebar.model.selectedPostID !== ""
                 && !(sidebar.Window.activeFocusItem && "cursorPosition" in sidebar.Window.activeFocusItem)
        onActivated: sidebar.model.removePost(sidebar.model.selectedPostID)
    }

    SidebarRefreshLoops {
        id: refreshLoops
        objectName: "refreshLoops"
        model: sidebar.model
        onAdReadCatalogChanged: sidebar.adReadCatalogChanged()
        active: sidebar.Window.window !== null && sidebar.Window.window.visible
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SidebarHeader {
            id: header
            objectName: "sidebarHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: sidebar.model.isSidebarMinimized ? 88 : 48
            hasSelectedRow: sidebar.model.hasSelectedRow
            selectedRowTitle: sidebar.model.selectedRowTitle
            selectedRowDescription: sidebar.model.selectedRowDescription
            isError: sidebar.model.isError && !sidebar.isChoosingBoard
            status: sidebar.isChoosingBoard ? "" : sidebar.model.status
            isExpanded: sidebar.model.isExpanded
            isSidebarMinimized: sidebar.model.isSidebarMinimized
            selectedSettingsPerson: sidebar.model.selectedSettingsPerson
            onToggleExpansion: sidebar.toggleExpansion()
            onToggleMinimize: sidebar.toggleMinimize()
            onOpenSettings: sidebar.openSettings()
            onOpenAdReads: sidebar.openAdReads()
            onCloseHoveredChanged: sidebar.isCloseButtonHovered = closeHovered
        }

        SidebarEditingBlock {
            id: editing
            objectName: "editingBlock"
            visible: sidebar.showsBoard
            Layout.fillWidth: true
            model: sidebar.model
            controller: controller
            reduceMotion: sidebar.reduceMotion
        }

        Rectangle {
            visible: !sidebar.model.isSidebarMinimized
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.primaryAt(0.1)
        }

        FindBar {
            id: findBar
            objectName: "findBar"
            visible: findBar.isShown && sidebar.showsBoard
            Layout.fillWidth: true
            model: sidebar.model
            onMoveSelection: step => controller.selectShownPost(step)
            onOpenSelection: controller.openSelectedPost()
        }

        SidebarPostList {
            objectName: "postList"
            visible: sidebar.showsBoard
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: sidebar.model
            listModel: listModel
            controller: controller
        }

        SidebarFooter {
            id: footer
            objectName: "footer"
            visible: !sidebar.model.isSidebarMinimized
            showsBoard: !sidebar.isChoosingBoard
            Layout.fillWidth: true
            model: sidebar.model
            listModel: listModel
            cornerRadius: sidebar.cornerRadius
            isLive: refreshLoops.isLive
            liveStatus: refreshLoops.liveStatus
            onToggleMinimize: sidebar.toggleMinimize()
            onGoToPerson: person => sidebar.goToPerson(person)
        }

        FirstRunView {
            objectName: "firstRunView"
            visible: sidebar.isChoosingBoard && !sidebar.model.isSidebarMinimized
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: sidebar.model
        }

        Item {
            // Keeps the header at the top while minimised.
            visible: sidebar.model.isSidebarMinimized
            Layout.fillHeight: true
        }
    }

    UndoNotice {
        // Over the end of the list, above the footer (the layout fills the view, so the footer's
        // place is in the view's coordinates).
        anchors.horizontalCenter: parent.horizontalCenter
        y: footer.y - height - 12
        appModel: sidebar.model
        visible: appModel.notice !== "" && sidebar.showsBoard
    }
}
