import QtQuick
import QtQuick.Controls
import Plotboard.Core

// A past show's post on a right click: the show stays as it was, but the post can start again on
// today's board.
Menu {
    id: postMenu
    objectName: "pastShowPostMenu"

    property AppModel appModel
    property string postID

    MenuItem {
        objectName: "bringPostBackItem"
        text: "Bring Back to Today’s Board"
        onTriggered: postMenu.appModel.bringPostBack(postMenu.postID)
    }
}
