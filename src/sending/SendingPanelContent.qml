import QtQuick
import Plotboard.Core

// A sending panel's content. While the panel slides out it is widened to the screen's left edge
// and the card, at its own width, moves left through it (contentX, contentWidth).
Item {
    id: root

    required property AppModel model
    property var submission
    property real contentX: 0
    property real contentWidth: 0 // 0: the panel's width

    PageSendingView {
        x: root.contentX
        width: root.contentWidth > 0 ? root.contentWidth : root.width
        height: root.height
        model: root.model
        submission: root.submission
    }
}
