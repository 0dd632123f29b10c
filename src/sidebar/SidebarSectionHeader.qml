import QtQuick
import QtQuick.Layouts
import Plotboard.Core

// A section's header in the list. The first section's header is an invisible strip (the sidebar's
// header shows its title); the selected section's header is hidden for the same reason.
Item {
    id: header
    objectName: "sectionHeader"

    required property string sectionID
    required property string previousSectionID
    required property bool isFirstSection
    required property string title
    required property string description
    required property bool showsDivider
    required property AppModel appModel

    implicitHeight: isFirstSection ? 1 : column.implicitHeight

    ColumnLayout {
        id: column
        visible: !header.isFirstSection
        x: 12
        width: parent.width - 24
        spacing: 5
        opacity: header.appModel.selectedSectionID === header.sectionID ? 0 : 1

        Rectangle {
            visible: header.showsDivider
            Layout.fillWidth: true
            Layout.topMargin: 5
            Layout.bottomMargin: 5
            Layout.preferredHeight: 1
            color: Theme.primaryAt(0.28)
        }
        Text {
            Layout.fillWidth: true
            text: header.title
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            color: Theme.primary
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            visible: header.description !== ""
            text: header.description
            font.pixelSize: Theme.body
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }
}
