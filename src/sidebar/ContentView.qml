import QtQuick
import Plotboard.Core

// The sidebar panel's content: the sidebar in a rounded translucent card, and the handle on its
// left edge that changes the panel's width (its height is the application's).
Item {
    id: root

    required property AppModel model
    required property QtObject delegate

    Rectangle {
        id: card
        anchors.fill: parent
        radius: 18
        color: Theme.material
    }

    SidebarView {
        id: sidebar
        objectName: "sidebarView"
        anchors.fill: parent
        model: root.model
        cornerRadius: card.radius
        onToggleExpansion: root.delegate.toggleExpandedMode()
        onToggleMinimize: root.delegate.toggleSidebarMinimized()
        onOpenSettings: root.delegate.showSettingsPanel()
        onOpenAdReads: root.delegate.openAdReads()
        onAdReadCatalogChanged: root.delegate.reloadAdReadCatalog()
        onGoToPerson: person => root.delegate.goToPersonPost(person)
    }

    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.color: Theme.primaryAt(0.12)
        border.width: 1
    }

    MouseArea {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: card.radius
        anchors.bottomMargin: card.radius
        width: 5
        cursorShape: Qt.SizeHorCursor
        onPressed: root.Window.window.startSystemResize(Qt.LeftEdge)
    }
}
