import QtQuick
import QtQuick.Layouts
import Plotboard.Core

// What a card shows: a text post's text, or an article's title, description and authors (or a
// teaser of its text), then the post's picture.
Rectangle {
    id: contents
    objectName: "postCardContents"

    property string postType
    property var textContent
    property var users
    property var articleTitle
    property var articleDescription
    property var articleAuthors: []
    property var imageURL
    property real cornerRadius: 12

    readonly property string type: (postType || "").toLowerCase()
    readonly property string text: textContent || ""
    readonly property string title: articleTitle || ""
    readonly property string summary: articleDescription || ""
    readonly property string authors: (articleAuthors || []).filter(a => a !== "").join(", ")
    readonly property bool hasArticleBlock: title !== "" || summary !== ""
                                            || (articleAuthors || []).some(a => a !== "")
    readonly property bool showsText: type === "text"
    readonly property bool showsArticle: !showsText && hasArticleBlock
    readonly property bool showsTeaser: !showsText && !showsArticle && type === "article-fancy"
                                        && text !== ""
    readonly property bool hasImage: !!imageURL && imageURL.toString() !== ""
    // Room at the top for the host badge the card lays over its contents.
    readonly property real badgeRoom: users && users !== "" ? 28 : 0

    color: "white"
    radius: cornerRadius

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Only the one of the three tops that the post shows is made.
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: contents.showsText
            active: contents.showsText || contents.showsArticle || contents.showsTeaser
            sourceComponent: contents.showsText ? postText
                                                : contents.showsArticle ? articleBlock : teaser
        }

        Rectangle {
            visible: contents.showsArticle || contents.showsTeaser
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Qt.rgba(0, 0, 0, 0.1)
        }

        RemotePostImage {
            visible: contents.hasImage
            Layout.fillWidth: true
            Layout.fillHeight: true
            url: contents.hasImage ? contents.imageURL : ""
            fillsAvailableSpace: contents.type === "tweet"
            topCornerRadius: contents.showsText || contents.showsArticle || contents.showsTeaser
                             ? 0 : contents.cornerRadius
            bottomCornerRadius: contents.cornerRadius
        }

        Item {
            // Keeps a card without a picture filled from the top.
            visible: !contents.hasImage && !contents.showsText
            Layout.fillHeight: true
        }
    }

    Component {
        id: postText

        Text {
            objectName: "postText"
            leftPadding: 16
            rightPadding: 16
            bottomPadding: 16
            topPadding: 16 + contents.badgeRoom
            text: contents.text
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: "black"
            wrapMode: Text.Wrap
            fontSizeMode: Text.Fit
            minimumPixelSize: 6
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    Component {
        id: articleBlock

        Item {
            implicitHeight: article.implicitHeight + 18 + contents.badgeRoom

            ColumnLayout {
                id: article
                objectName: "articleBlock"
                x: 10
                y: 9 + contents.badgeRoom
                width: parent.width - 20
                spacing: 4

                Text {
                    visible: contents.title !== ""
                    Layout.fillWidth: true
                    text: contents.title
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: "black"
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Text {
                    visible: contents.summary !== ""
                    Layout.fillWidth: true
                    text: contents.summary
                    font.pixelSize: 11
                    color: Qt.rgba(0, 0, 0, 0.68)
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    visible: contents.authors !== ""
                    Layout.fillWidth: true
                    text: contents.authors
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: Qt.rgba(0, 0, 0, 0.55)
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
        }
    }

    Component {
        id: teaser

        Text {
            objectName: "teaser"
            leftPadding: 10
            rightPadding: 10
            topPadding: 9 + contents.badgeRoom
            bottomPadding: 9
            text: contents.text
            font.pixelSize: 14
            font.weight: Font.Medium
            color: "black"
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }
}
