import QtQuick
import Plotboard.Core

// Accepts images dragged in from other applications for one place on the board: before the post
// at `position` of a section, or at the section's end.
DropArea {
    id: area

    required property SidebarController controller
    required property string sectionID
    required property int position
    readonly property bool isTarget: controller.hasImageDropTarget
                                     && controller.dropSectionID === sectionID
                                     && controller.dropPosition === position

    onEntered: drag => {
        if (!controller.offersImages(drag.formats, drag.urls)) {
            drag.accepted = false
            return
        }
        drag.accept(Qt.CopyAction)
        controller.dragEntered(sectionID, position)
    }
    onExited: controller.dragExited(sectionID, position)
    onDropped: drop => {
        const format = controller.imageDataFormat(drop.formats)
        const data = format !== "" ? drop.getDataAsArrayBuffer(format) : new ArrayBuffer(0)
        const accepted = controller.dropImages(sectionID, position, data, drop.urls)
        if (accepted)
            drop.accept(Qt.CopyAction)
        else
            drop.accepted = false
    }
}
