import QtQuick
import QtQuick.Controls

// One button per section, 30 high each, at most 108 high in all (then it scrolls). The selected
// section's button is brought to the middle whenever the selection changes.
ListView {
    id: picker

    // {id, title, count} per section, in list order.
    property var sections: []
    property string selectedSectionID

    signal select(string sectionID)

    implicitHeight: Math.min(count * 30, 108)
    clip: true
    model: sections
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: picker.contentHeight > picker.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }

    delegate: RowPickerButton {
        objectName: "rowPickerButton"
        required property var modelData
        width: ListView.view.width
        title: modelData.title
        count: modelData.count
        isSelected: picker.selectedSectionID === modelData.id
        onClicked: picker.select(modelData.id)
    }

    NumberAnimation {
        id: centring
        target: picker
        property: "contentY"
        duration: 200
        easing.type: Easing.OutQuad
    }

    // The position that centres the section's button, kept within the content; none for a
    // section that is not listed.
    function centredContentY(sectionID) {
        let index = -1
        for (let i = 0; i < sections.length; ++i)
            if (sections[i].id === sectionID) {
                index = i
                break
            }
        if (index < 0)
            return undefined
        const bottom = Math.max(0, count * 30 - height)
        return originY + Math.max(0, Math.min(index * 30 + 15 - height / 2, bottom))
    }

    function centre(sectionID) {
        const to = centredContentY(sectionID)
        if (to === undefined || height <= 0)
            return
        centring.stop()
        centring.from = contentY
        centring.to = to
        centring.start()
    }

    // After the layout has taken the change up, so the height is the real one.
    onSelectedSectionIDChanged: Qt.callLater(centre, selectedSectionID)
}
