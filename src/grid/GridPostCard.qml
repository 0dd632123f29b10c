import QtQuick
import Plotboard.Core

// A post in the grid: its face (contents, host badge, rounded outline) in a cell of the chosen
// size. Outside edit mode a click opens it; in edit mode it is dragged, and a double click opens
// it. The cell reports itself as the drop slot in front of its post and shows the insertion
// marker there. The card being dragged is hidden: its preview follows the pointer instead.
Item {
    id: cell
    objectName: "gridPostCard"

    required property int index
    required property string postID
    required property var destinationURL
    required property var imageURL
    required property var users
    required property var postType
    required property var textContent
    required property var articleTitle
    required property var articleDescription
    required property var articleAuthors
    property AppModel appModel
    property GridController controller
    property string sectionID
    property int bandIndex
    // The cell's place in its band, for the grid's order of drop slots.
    property int cellIndex: index
    property bool isEditing: false
    // The copy that follows the pointer: no gestures, no slot, never hidden.
    property bool isPreview: false

    readonly property string badgeText: SidebarFormat.gridBadgeText(users || "")
    readonly property var insertion: appModel ? appModel.gridInsertion : undefined

    width: controller ? controller.postSize : 320
    height: width / 0.92
    opacity: !isPreview && appModel && appModel.gridDraggingPostID === postID ? 0 : 1

    PostCardContents {
        anchors.fill: parent
        cornerRadius: 10
        postType: cell.postType || ""
        textContent: cell.textContent
        users: cell.users
        articleTitle: cell.articleTitle
        articleDescription: cell.articleDescription
        articleAuthors: cell.articleAuthors
        imageURL: cell.imageURL
    }

    Rectangle {
        objectName: "gridHostBadge"
        visible: cell.badgeText !== ""
        x: 7
        y: 7
        width: badge.implicitWidth + 14
        height: badge.implicitHeight + 8
        radius: 5
        color: Qt.rgba(0, 0, 0, 0.62)

        Text {
            id: badge
            anchors.centerIn: parent
            text: cell.badgeText
            font.pixelSize: Theme.caption2
            font.bold: true
            color: "white"
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.color: Theme.primaryAt(0.13)
        border.width: 1
    }

    Rectangle {
        // The selected post (the one Delete takes off the board).
        objectName: "gridCardSelection"
        anchors.fill: parent
        anchors.margins: -3
        visible: !cell.isPreview && !!cell.appModel && cell.appModel.selectedPostID === cell.postID
        radius: 13
        color: "transparent"
        border.color: Theme.accent
        border.width: 2
    }

    GridCardGestureArea {
        id: gesture
        objectName: "gridCardGesture"
        anchors.fill: parent
        enabled: !cell.isPreview
        controller: cell.controller
        postID: cell.postID
        editing: cell.isEditing
        Accessible.name: "Open post"
        onActivated: cell.controller.activatePost(cell.postID, cell.sectionID)

        HoverHandler {
            id: hover
        }
    }

    // A right click: the post's menu (left clicks go on to the card).
    MouseArea {
        anchors.fill: parent
        enabled: !cell.isPreview
        acceptedButtons: Qt.RightButton
        onClicked: mouse => {
            // A past show's posts are not today's: they are not selected, only brought back.
            if (cell.appModel.viewedShow !== "") {
                pastShowMenu.active = true
                const menu = pastShowMenu.item.menu
                menu.appModel = cell.appModel
                menu.postID = cell.postID
                menu.popup(mouse.x, mouse.y)
                return
            }
            cell.appModel.selectedPostID = cell.postID
            contextMenu.active = true
            const menu = contextMenu.item.menu
            menu.appModel = cell.appModel
            menu.postID = cell.postID
            menu.sectionID = cell.sectionID
            menu.popup(mouse.x, mouse.y)
        }
    }

    // Made on the first right click: a board of many cards builds no menus.
    Loader {
        id: contextMenu
        active: false
        sourceComponent: Item {
            readonly property alias menu: menu

            PostContextMenu {
                id: menu
            }
        }
    }
    Loader {
        id: pastShowMenu
        active: false
        sourceComponent: Item {
            readonly property alias menu: menu

            PastShowPostMenu {
                id: menu
            }
        }
    }

    GatedToolTip {
        text: cell.isPreview ? ""
                             : cell.isEditing ? "Drag to move; double-click to open"
                                              : (cell.destinationURL ? cell.destinationURL.toString()
                                                                     : "")
        hovered: hover.hovered
        pressed: gesture.pressed
    }

    GridDropTarget {
        anchors.fill: parent
        controller: cell.isPreview ? null : cell.controller
        sectionID: cell.sectionID
        beforePostID: cell.postID
        bandIndex: cell.bandIndex
        cellIndex: cell.cellIndex
    }

    GridInsertionMarker {
        visible: !cell.isPreview && !!cell.insertion && cell.insertion.sectionID === cell.sectionID
                 && (cell.insertion.beforePostID ?? "") === cell.postID
    }
}
