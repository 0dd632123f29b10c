import QtQuick
import Plotboard.Core

// A post in the sidebar's list: its card, the article button for article posts, the selection
// tint reaching the list's edges, and a drop zone for images to go before it.
Item {
    id: item
    objectName: "sidebarPost"

    required property int index
    required property string sectionID
    required property int position
    required property string postID
    required property var destinationURL
    required property var imageURL
    required property var users
    required property var postType
    required property var textContent
    required property var articleID
    required property var articleTitle
    required property var articleDescription
    required property var articleAuthors
    required property bool hasArticle
    required property AppModel appModel
    required property SidebarController controller

    readonly property bool isSelected: appModel.selectedPostID === postID

    implicitHeight: column.implicitHeight + 14

    Rectangle {
        anchors.fill: parent
        visible: item.isSelected
        color: Theme.accentAt(0.24)
    }

    Column {
        id: column
        x: 12
        y: 7
        width: parent.width - 24
        spacing: 0

        PostCard {
            objectName: "postCard"
            width: parent.width
            postID: item.postID
            destinationURL: item.destinationURL
            postType: item.postType || ""
            textContent: item.textContent
            users: item.users
            articleTitle: item.articleTitle
            articleDescription: item.articleDescription
            articleAuthors: item.articleAuthors
            imageURL: item.imageURL
            onClicked: item.controller.openPost(item.postID)
        }

        ArticleButton {
            objectName: "articleButton"
            visible: item.hasArticle
            width: parent.width
            isLoading: item.hasArticle && item.appModel.loadingArticleID === item.articleID
            isOpen: item.appModel.isExpanded && item.appModel.readingArticlePostID === item.postID
            onClicked: item.controller.readSummary(item.postID)
        }
    }

    // Made on the first right click: scrolling builds no menus.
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

    SidebarImageInsertionLine {
        visible: dropArea.isTarget
        x: 12 - 8
        y: 7 - 7 - height / 2 + 2
        width: parent.width - 24 + 16
    }

    SidebarImageDropArea {
        id: dropArea
        anchors.fill: parent
        controller: item.controller
        sectionID: item.sectionID
        position: item.position
    }

    // A right click: the post's menu (left clicks go on to the card).
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: mouse => {
            item.appModel.selectedPostID = item.postID
            contextMenu.active = true
            const menu = contextMenu.item.menu
            menu.appModel = item.appModel
            menu.postID = item.postID
            menu.sectionID = item.sectionID
            menu.popup(mouse.x, mouse.y)
        }
    }
}
