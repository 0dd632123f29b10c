import QtQuick
import QtQuick.Layouts

// The sidebar's header: the current section's title with its description (or the error), and
// the five round buttons. Clicks on the text reach the drag strip behind it.
Item {
    id: header

    property bool hasSelectedRow: false
    property string selectedRowTitle
    property string selectedRowDescription
    property bool isError: false
    property string status
    property bool isExpanded: false
    property bool isSidebarMinimized: false
    property string selectedSettingsPerson
    readonly property bool closeHovered: closeButton.hovered
    readonly property string title: hasSelectedRow ? selectedRowTitle : "Plotboard"
    readonly property string subtitle: isError ? status : selectedRowDescription

    signal toggleExpansion
    signal toggleMinimize
    signal openSettings
    signal openAdReads

    HorizontalWindowDragArea {
        objectName: "headerDragStrip"
        anchors.fill: parent
        onDoubleClicked: header.toggleMinimize()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        spacing: 10

        ColumnLayout {
            id: texts
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            spacing: 2

            Text {
                id: titleText
                objectName: "headerTitle"
                Layout.fillWidth: true
                text: header.title
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
                color: Theme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                id: subtitle
                objectName: "headerSubtitle"
                Layout.fillWidth: true
                visible: header.subtitle !== ""
                text: header.subtitle
                font.pixelSize: Theme.caption
                color: header.isError ? Theme.red : Theme.secondary
                wrapMode: Text.Wrap
                // As many lines (two at most) as the header's fixed height leaves, so that a
                // long error never pushes what follows down; the whole text is in the tooltip.
                maximumLineCount: Math.max(1, Math.min(2, Math.floor(
                    (header.height - 10 - titleText.height - texts.spacing)
                    / subtitleMetrics.lineSpacing)))
                elide: Text.ElideRight

                FontMetrics {
                    id: subtitleMetrics
                    font: subtitle.font
                }
                HoverHandler {
                    id: subtitleHover
                }
                TapHandler {
                    id: subtitlePress
                    gesturePolicy: TapHandler.DragThreshold
                }
                GatedToolTip {
                    text: subtitle.truncated ? header.subtitle : ""
                    hovered: subtitleHover.hovered
                    pressed: subtitlePress.pressed
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignTop
            spacing: 10

            HeaderIconButton {
                objectName: "expandButton"
                symbol: header.isExpanded ? "icons/arrow-right.svg" : "icons/arrow-left.svg"
                tooltip: header.isExpanded ? "Collapse plotboard" : "Expand plotboard"
                enabled: !(header.isSidebarMinimized && !header.isExpanded)
                onClicked: header.toggleExpansion()
            }
            HeaderIconButton {
                objectName: "minimizeButton"
                symbol: header.isSidebarMinimized ? "icons/chevron-up.svg" : "icons/chevron-down.svg"
                tooltip: header.isSidebarMinimized ? "Restore sidebar" : "Minimize sidebar"
                onClicked: header.toggleMinimize()
            }
            HeaderIconButton {
                objectName: "settingsButton"
                symbol: "icons/gearshape.svg"
                tooltip: "Settings"
                onClicked: header.openSettings()
            }
            HeaderIconButton {
                objectName: "adReadsButton"
                visible: header.selectedSettingsPerson === "Brix"
                label: "AD"
                tooltip: "Open Ad Reads"
                onClicked: header.openAdReads()
            }
            HeaderIconButton {
                id: closeButton
                objectName: "closeButton"
                symbol: "icons/xmark.svg"
                tooltip: "Close Plotboard"
                circleOpacity: hovered ? 0.14 : 0.07
                onClicked: Qt.quit()
            }
        }
    }
}
