import QtQuick
import QtQuick.Controls
import Plotboard.Core

// A post's menu on a right click, in the sidebar and the grid: move it to a row (the touchpad's
// and the careful hand's way of moving), or take it off the board.
Menu {
    id: postMenu
    objectName: "postContextMenu"

    property AppModel appModel
    property string postID
    property string sectionID

    Menu {
        id: moveMenu
        objectName: "moveToRowMenu"
        title: "Move to"

        Instantiator {
            model: postMenu.appModel ? postMenu.appModel.rowModel : null
            delegate: MenuItem {
                required property string rowID
                required property string title
                objectName: "moveToRow_" + rowID
                text: title
                enabled: rowID !== postMenu.sectionID
                onTriggered: postMenu.appModel.movePostToRow(postMenu.postID, rowID)
            }
            onObjectAdded: (index, object) => moveMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => moveMenu.removeItem(object)
        }
    }

    MenuSeparator {}

    MenuItem {
        objectName: "removePostItem"
        text: "Remove Post"
        onTriggered: postMenu.appModel.removePost(postMenu.postID)
    }
}
