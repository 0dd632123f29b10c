import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Plotboard.Core

// An article read in the grid panel: a header with the way back to the grid and the close
// button, then the site, title and authors, the summary / full article switch and the text.
// The text comes from the model's cache, or is fetched when the reader appears.
Item {
    id: view
    objectName: "articleReaderView"

    required property AppModel model
    property real cornerRadius: 0
    readonly property alias reader: reader
    // Closes the reader with the panel (unless the grid is being edited).
    signal close

    LeftRoundedRectangle {
        anchors.fill: parent
        radius: view.cornerRadius
        fillColor: Theme.windowBackground
    }

    ArticleReader {
        id: reader
        model: view.model
        // Another tab starts at the top of its text.
        onShowFullArticleChanged: scroller.contentY = 0
    }
    Component.onCompleted: reader.start()

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 20 // the part under the sidebar
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 20

            AbstractButton {
                id: gridButton
                objectName: "readerGridButton"
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                text: "Plotboard grid"
                Accessible.name: text
                onClicked: reader.backToGrid()
                contentItem: Row {
                    spacing: 6
                    opacity: gridButton.pressed ? 0.6 : 1

                    IconImage {
                        anchors.verticalCenter: parent.verticalCenter
                        source: "icons/square-grid-2x2.svg"
                        sourceSize: Qt.size(14, 14)
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: gridButton.text
                        font.pixelSize: Theme.body
                        color: Theme.accent
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            AbstractButton {
                id: closeButton
                objectName: "readerCloseButton"
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                implicitWidth: 22
                implicitHeight: 22
                Accessible.name: "Close article"
                onClicked: view.close()
                contentItem: IconImage {
                    source: "icons/xmark.svg"
                    sourceSize: Qt.size(12, 12)
                    color: Theme.secondary
                    opacity: closeButton.pressed ? 0.6 : 1
                }
                GatedToolTip {
                    text: "Close article"
                    hovered: closeButton.hovered
                    pressed: closeButton.pressed
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.primaryAt(0.12)
        }

        Flickable {
            id: scroller
            objectName: "articleScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 64
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                objectName: "articleScrollBar"
                // A long article keeps a handle that can be grabbed.
                minimumSize: 0.05
                policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn
                                                                 : ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: column
                objectName: "readingColumn"
                readonly property real columnWidth: Math.max(0, Math.min(760, scroller.width - 64))
                x: (scroller.width - columnWidth) / 2
                y: 32
                width: columnWidth
                spacing: 20

                Text {
                    objectName: "readerSite"
                    Layout.fillWidth: true
                    text: reader.site
                    font.pixelSize: Theme.subheadline
                    color: Theme.secondary
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "readerTitle"
                    Layout.fillWidth: true
                    text: reader.title
                    font.pixelSize: 28
                    font.bold: true
                    color: Theme.primary
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "readerAuthors"
                    Layout.fillWidth: true
                    visible: reader.authors !== ""
                    text: reader.authors
                    font.pixelSize: Theme.body
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
                ArticleContentPicker {
                    Layout.preferredWidth: Math.min(300, column.width)
                    showFullArticle: reader.showFullArticle
                    onPicked: full => reader.showFullArticle = full
                }

                Row {
                    objectName: "readerLoading"
                    visible: reader.isLoading
                    spacing: 8

                    ActivityIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        running: reader.isLoading
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Loading article…"
                        font.pixelSize: Theme.body
                        color: Theme.secondary
                    }
                }

                Text {
                    objectName: "readerError"
                    Layout.fillWidth: true
                    visible: !reader.isLoading && reader.errorMessage !== ""
                    text: reader.errorMessage
                    font.pixelSize: Theme.body
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "readerTryAgain"
                    visible: !reader.isLoading && reader.errorMessage !== ""
                    text: "Try again"
                    focusPolicy: Qt.NoFocus
                    onClicked: reader.tryAgain()
                }

                Text {
                    objectName: "readerSummaryNotice"
                    Layout.fillWidth: true
                    visible: !reader.isLoading && reader.errorMessage === ""
                             && reader.showsSummaryNotice
                    text: "A summary isn’t available yet. You can read the full article below."
                    font.pixelSize: Theme.subheadline
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
                ReadingText {
                    objectName: "readerFullText"
                    Layout.fillWidth: true
                    visible: !reader.isLoading && reader.errorMessage === "" && reader.showsFullText
                    text: visible ? reader.fullText : ""
                }
                Column {
                    objectName: "readerParagraphs"
                    Layout.fillWidth: true
                    visible: !reader.isLoading && reader.errorMessage === "" && reader.hasArticle
                             && !reader.showsFullText
                    spacing: 22

                    Repeater {
                        model: reader.paragraphs

                        ReadingText {
                            required property string modelData
                            objectName: "readerParagraph"
                            width: parent.width
                            text: modelData
                        }
                    }
                }
            }
        }
    }
}
