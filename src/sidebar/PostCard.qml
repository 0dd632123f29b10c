import QtQuick
import QtQuick.Controls
import Plotboard.Core

// A post as a white square card with the hosts reading it in a badge. A click runs `clicked`; a
// sideways drag moves the sidebar panel.
Item {
    id: card

    property string postID
    property var destinationURL
    property string postType
    property var textContent
    property var users
    property var articleTitle
    property var articleDescription
    property var articleAuthors: []
    property var imageURL
    readonly property string badgeText: SidebarFormat.badgeText(users || "")

    signal clicked

    implicitHeight: width

    PostCardContents {
        anchors.fill: parent
        postType: card.postType
        textContent: card.textContent
        users: card.users
        articleTitle: card.articleTitle
        articleDescription: card.articleDescription
        articleAuthors: card.articleAuthors
        imageURL: card.imageURL
    }

    Rectangle {
        objectName: "hostBadge"
        visible: card.badgeText !== ""
        x: 8
        y: 8
        width: badge.implicitWidth + 18
        height: badge.implicitHeight + 10
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.62)

        Text {
            id: badge
            anchors.centerIn: parent
            text: card.badgeText
            font.pixelSize: Theme.caption2
            font.bold: true
            color: "white"
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.color: Theme.primaryAt(0.12)
        border.width: 1
    }

    PostCardGestureArea {
        id: gesture
        objectName: "cardGesture"
        anchors.fill: parent
        onClicked: card.clicked()

        HoverHandler {
            id: hover
        }
    }

    GatedToolTip {
        text: card.destinationURL ? card.destinationURL.toString() : ""
        delay: 800
        hovered: hover.hovered
        pressed: gesture.pressed
    }
}
