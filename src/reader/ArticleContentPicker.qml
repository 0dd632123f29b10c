import QtQuick
import QtQuick.Controls

// The reader's "Article content" switch: two segments, "Summary" and "Full article".
Rectangle {
    id: picker
    objectName: "articleContentPicker"

    property bool showFullArticle: false
    signal picked(bool full)

    implicitWidth: 300
    implicitHeight: 26
    radius: 7
    color: Theme.primaryAt(0.07)
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Article content"

    Row {
        anchors.fill: parent
        anchors.margins: 2

        Repeater {
            model: [{
                    "title": "Summary",
                    "full": false,
                    "name": "readerSummaryTab"
                }, {
                    "title": "Full article",
                    "full": true,
                    "name": "readerFullTab"
                }]

            AbstractButton {
                id: segment
                required property var modelData
                readonly property bool selected: picker.showFullArticle === modelData.full

                objectName: modelData.name
                width: parent.width / 2
                height: parent.height
                focusPolicy: Qt.NoFocus
                checkable: false
                text: modelData.title
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                onClicked: picker.picked(modelData.full)

                background: Rectangle {
                    radius: 5
                    color: segment.selected ? Theme.controlBackground : "transparent"
                    border.color: segment.selected ? Theme.primaryAt(0.1) : "transparent"
                    border.width: 1
                }
                contentItem: Text {
                    text: segment.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 12
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    color: Theme.primary
                }
            }
        }
    }
}
