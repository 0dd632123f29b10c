import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// The board as a grid: a toolbar with the card size and edit mode, then one band per section, the
// Unsorted band last. In edit mode a card is dragged onto the slots the cells report; a preview
// follows the pointer while the card itself is hidden.
Item {
    id: grid
    objectName: "fullPlotboardGrid"

    required property AppModel model
    property real cornerRadius: 18
    // The width the panel reaches under the sidebar; nothing is laid out there.
    readonly property real underlap: 20
    readonly property alias controller: controller

    signal selectPost(string postID, string sectionID)
    signal emptyAreaTapped

    GridController {
        id: controller
        model: grid.model
        gridItem: grid
        onSelectPost: (postID, sectionID) => grid.selectPost(postID, sectionID)
    }

    // The cards area of a band: after the label column and its divider, inset 10, short of the
    // sidebar.
    readonly property real cardsWidth: list.width - grid.underlap - 170 - 1 - 20

    // Ctrl+F (⌘F) finds a post: the grid shows only the cards found. Today's board only: a past
    // show is shown whole.
    Shortcut {
        sequences: [StandardKey.Find]
        enabled: grid.model.viewedShow === ""
        onActivated: findBar.open()
    }

    // Ctrl+Z (⌘Z) takes back this copy's last removal or move of a post; Delete or Backspace takes
    // the selected post off the board (not while typing).
    Shortcut {
        sequences: [StandardKey.Undo]
        onActivated: grid.model.undo()
    }
    Shortcut {
        sequences: [StandardKey.Delete, "Backspace"]
        enabled: grid.model.selectedPostID !== "" && grid.model.viewedShow === ""
                 && !(grid.Window.activeFocusItem && "cursorPosition" in grid.Window.activeFocusItem)
        onActivated: grid.model.removePost(grid.model.selectedPostID)
    }

    GridLineModel {
        id: lineModel
        model: grid.model
        columns: controller.columns(grid.cardsWidth, controller.postSize)
    }

    // Behind everything: the controls' background, taking the clicks nothing else takes.
    LeftRoundedRectangle {
        anchors.fill: parent
        radius: grid.cornerRadius
        fillColor: Qt.rgba(1, 1, 1, 0.5)
    }
    MouseArea {
        objectName: "gridBackground"
        anchors.fill: parent
        onClicked: grid.emptyAreaTapped()
    }

    ListView {
        id: list
        objectName: "gridList"
        anchors.fill: parent
        // The bands scroll under the toolbar, and stop short of the rounded bottom corner.
        anchors.bottomMargin: grid.cornerRadius
        topMargin: toolbar.height
        // A taller toolbar (its error line showing) pushes the bands down rather than covering
        // the first: the content keeps its place under the toolbar's edge.
        property real placedTopMargin: -1
        Component.onCompleted: placedTopMargin = topMargin
        onTopMarginChanged: {
            if (placedTopMargin >= 0)
                contentY -= topMargin - placedTopMargin
            placedTopMargin = topMargin
        }
        clip: true
        reuseItems: false
        boundsBehavior: Flickable.StopAtBounds
        model: lineModel
        // No current line: a list keeps its current delegate built wherever it is, and moves an
        // invisible highlight towards it at 400 points a second, a frame at a time. After a
        // jump across a long board that drew frames for minutes while nothing changed.
        currentIndex: -1

        ScrollBar.vertical: ScrollBar {
            parent: list.parent
            x: list.width - grid.underlap - width
            y: list.y + list.topMargin
            height: list.height - list.topMargin
            policy: ScrollBar.AsNeeded
        }

        delegate: PlotboardGridRow {
            width: ListView.view.width
            appModel: grid.model
            controller: grid.controller
            columns: lineModel.columns
            underlap: grid.underlap
            onEmptyAreaTapped: grid.emptyAreaTapped()
        }
    }

    NumberAnimation {
        id: scrollAnimation
        target: list
        property: "contentY"
        duration: 220
        easing.type: Easing.OutQuad
    }

    // Puts the section's band at the top of the area under the toolbar.
    function scrollToSection(sectionID, animated) {
        const index = lineModel.firstLineOf(sectionID)
        if (index < 0)
            return
        scrollAnimation.stop()
        const from = list.contentY
        list.positionViewAtIndex(index, ListView.Beginning)
        const band = list.itemAtIndex(index)
        if (!band)
            return
        const top = list.originY - list.topMargin
        const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin
                                - list.height)
        const to = Math.max(top, Math.min(band.y - list.topMargin, bottom))
        if (!animated) {
            list.contentY = to
            return
        }
        // A long jump glides in over its last screenful only: every screenful passed on the way
        // would build a full set of cards for one frame each.
        const start = Math.max(to - list.height, Math.min(from, to + list.height))
        list.contentY = start
        scrollAnimation.from = start
        scrollAnimation.to = to
        scrollAnimation.start()
    }

    // Brings a line into sight below the toolbar, for the selection the find bar moves.
    function showLine(index) {
        if (index < 0)
            return
        scrollAnimation.stop()
        list.positionViewAtIndex(index, ListView.Contain)
        const line = list.itemAtIndex(index)
        if (!line)
            return
        const lowest = line.y + line.height - list.height
        const highest = line.y - list.topMargin
        list.contentY = Math.max(lowest, Math.min(list.contentY, highest))
    }

    Connections {
        target: controller
        function onScrollToPostRequested(postID) {
            grid.showLine(lineModel.lineOfPost(postID))
        }
    }

    Connections {
        target: grid.model
        function onSelectedSectionIDChanged() {
            if (grid.model.selectedSectionID !== "")
                grid.scrollToSection(grid.model.selectedSectionID, true)
        }
        function onIsExpandedChanged() {
            if (grid.model.isExpanded)
                Qt.callLater(() => {
                    if (grid.model.selectedSectionID !== "")
                        grid.scrollToSection(grid.model.selectedSectionID, false)
                })
        }
    }
    Component.onDestruction: grid.model.cancelGridDrag()

    // The toolbar, over the top of the bands.
    Item {
        id: toolbar
        objectName: "gridToolbar"
        width: parent.width
        height: toolbarColumn.implicitHeight + 24
        clip: true

        LeftRoundedRectangle {
            // Only its rounded top-left corner shows; the bottom is cut by the toolbar's edge.
            width: parent.width
            height: parent.height + grid.cornerRadius
            radius: grid.cornerRadius
            fillColor: Theme.windowBackground
        }
        GridWindowDragArea {
            objectName: "gridDragStrip"
            anchors.fill: parent
        }

        ColumnLayout {
            id: toolbarColumn
            x: 12
            y: 12
            width: parent.width - 24 - grid.underlap
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Text {
                    text: "Plotboard"
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Text {
                    text: "Post size"
                    font.pixelSize: Theme.callout
                    color: Theme.primary
                }
                Slider {
                    objectName: "postSizeSlider"
                    Layout.preferredWidth: 140
                    from: 180
                    to: 420
                    stepSize: 10
                    snapMode: Slider.SnapAlways
                    value: controller.postSize
                    focusPolicy: Qt.NoFocus
                    Accessible.name: "Post size"
                    onMoved: controller.postSize = value
                }
                Switch {
                    id: editSwitch
                    objectName: "editModeSwitch"
                    text: "Edit mode"
                    checked: grid.model.isEditingGrid
                    // Not while finding a post (the rows show only what was found), nor on a
                    // past show.
                    enabled: !grid.model.isMovingPost && !grid.model.isFilteringPosts
                             && grid.model.viewedShow === ""
                    focusPolicy: Qt.NoFocus
                    font.pixelSize: Theme.callout
                    onToggled: grid.model.isEditingGrid = checked

                    indicator: Rectangle {
                        x: editSwitch.leftPadding
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 32
                        implicitHeight: 18
                        radius: height / 2
                        color: editSwitch.checked ? Theme.accent : Theme.primaryAt(0.15)
                        opacity: editSwitch.enabled ? 1 : 0.5

                        Rectangle {
                            x: editSwitch.checked ? parent.width - width - 2 : 2
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14
                            height: 14
                            radius: 7
                            color: "white"
                            Behavior on x {
                                NumberAnimation {
                                    duration: 120
                                }
                            }
                        }
                    }
                    contentItem: Text {
                        leftPadding: editSwitch.indicator.width + 6
                        verticalAlignment: Text.AlignVCenter
                        text: editSwitch.text
                        font: editSwitch.font
                        color: Theme.primary
                        opacity: editSwitch.enabled ? 1 : 0.5
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    id: pastShowsButton
                    objectName: "pastShowsButton"
                    text: "Past shows…"
                    flat: true
                    focusPolicy: Qt.NoFocus
                    font.pixelSize: Theme.callout
                    Accessible.name: "Past shows"
                    onClicked: pastShowsPopover.open()

                    PastShowsPopover {
                        id: pastShowsPopover
                        appModel: grid.model
                        y: pastShowsButton.height + 4
                        x: pastShowsButton.width - width
                    }
                }
                Button {
                    id: endShowButton
                    objectName: "endShowButton"
                    text: "End show…"
                    flat: true
                    visible: grid.model.viewedShow === ""
                    enabled: !grid.model.isChangingRows && grid.model.totalPostCount > 0
                    focusPolicy: Qt.NoFocus
                    font.pixelSize: Theme.callout
                    Accessible.name: "End the show"
                    onClicked: endShowPopover.open()

                    EndShowPopover {
                        id: endShowPopover
                        appModel: grid.model
                        y: endShowButton.height + 4
                        x: endShowButton.width - width
                    }
                }
            }

            // A past show in place of today's board (or on its way): what it is, and the way back.
            RowLayout {
                objectName: "viewedShowBar"
                Layout.fillWidth: true
                visible: grid.model.viewedShow !== "" || grid.model.openingShow !== ""
                spacing: 12

                Text {
                    objectName: "viewedShowText"
                    Layout.fillWidth: true
                    text: grid.model.viewedShow === ""
                          ? "Opening “%1”…".arg(grid.model.openingShow)
                          : "“%1”: %2. Click a post to open it; right-click to bring it back to today’s board."
                            .arg(grid.model.viewedShow).arg(grid.model.viewedShowDetail)
                    font.pixelSize: Theme.callout
                    color: Theme.primary
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "backToTodayButton"
                    text: "Back to Today’s Board"
                    focusPolicy: Qt.NoFocus
                    font.pixelSize: Theme.callout
                    onClicked: grid.model.viewToday()
                }
            }

            FindBar {
                id: findBar
                objectName: "findBar"
                Layout.fillWidth: true
                // The toolbar's own inset is around it.
                horizontalInset: 0
                verticalInset: 0
                model: grid.model
                visible: isShown && grid.model.viewedShow === ""
                onMoveSelection: step => controller.selectShownPost(step)
                onOpenSelection: controller.openSelectedPost()
            }

            Text {
                objectName: "gridHint"
                Layout.fillWidth: true
                Layout.preferredHeight: 16
                text: grid.model.isMovingPost
                      ? "Saving placement…"
                      : "Drag a post to the highlighted position; drop onto + to place it last. Double-click to open."
                font.pixelSize: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
                // It keeps its place when hidden, so the toolbar does not jump.
                opacity: grid.model.isEditingGrid ? 1 : 0
                Accessible.ignored: !grid.model.isEditingGrid
            }

            Text {
                objectName: "gridError"
                Layout.fillWidth: true
                visible: grid.model.isError
                text: grid.model.status
                font.pixelSize: Theme.caption
                color: Theme.red
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.primaryAt(0.1)
        }
    }

    // The card that follows the pointer while a post is dragged.
    Item {
        objectName: "dragPreview"
        visible: controller.showsDragPreview
        x: controller.dragPreviewFrame.x
        y: controller.dragPreviewFrame.y
        width: controller.dragPreviewFrame.width
        height: controller.dragPreviewFrame.height
        enabled: false
        Accessible.ignored: true

        Rectangle {
            // The shadow under the lifted card.
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.2)
        }
        GridPostCard {
            readonly property var post: controller.dragPreviewPost
            anchors.fill: parent
            isPreview: true
            index: -1
            postID: post.postID ?? ""
            destinationURL: post.destinationURL
            imageURL: post.imageURL
            users: post.users
            postType: post.postType
            textContent: post.textContent
            articleTitle: post.articleTitle
            articleDescription: post.articleDescription
            articleAuthors: post.articleAuthors ?? []
        }
    }

    UndoNotice {
        anchors.horizontalCenter: list.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        appModel: grid.model
    }
}
