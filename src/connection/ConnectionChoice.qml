import QtQuick
import QtQuick.Layouts

// One way to connect, as a card: its title and a line on what it means. Clicking it chooses it;
// a chosen card shows what it needs below (the `content`).
Rectangle {
    id: card

    property string title
    property string detail
    property bool chosen: false
    property bool enabledChoice: true
    default property alias content: more.data

    signal clicked

    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Theme.controlBackground
    border.width: chosen ? 2 : 1
    border.color: chosen ? Theme.accent : hover.hovered ? Theme.primaryAt(0.25) : Theme.primaryAt(0.12)
    opacity: enabledChoice ? 1 : 0.5
    Accessible.role: Accessible.Button
    Accessible.name: title

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
        enabled: card.enabledChoice
    }
    TapHandler {
        enabled: card.enabledChoice && !card.chosen
        onTapped: card.clicked()
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 4

        Text {
            Layout.fillWidth: true
            text: card.title
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            Layout.fillWidth: true
            text: card.detail
            font.pixelSize: Theme.callout
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            id: more
            Layout.fillWidth: true
            Layout.topMargin: card.chosen && more.children.length > 0 ? 6 : 0
            visible: card.chosen
            spacing: 6
        }
    }
}
