import QtQuick
import Plotboard.Core

// What the grid panel shows: the whole board as a grid or, while an article is open, the article
// reader; on a thin translucent material in the panel's outline (its left corners rounded).
Item {
    id: view
    objectName: "expandedGridPanelView"

    required property AppModel model
    property real radius: 18
    // Each article gets a reader of its own; "" while none is open.
    readonly property string readerKey: view.model.readingArticleKey

    signal selectPost(string postID, string sectionID)
    signal emptyAreaTapped

    LeftRoundedRectangle {
        anchors.fill: parent
        radius: view.radius
        fillColor: Theme.thinMaterial
    }

    Loader {
        anchors.fill: parent
        active: view.readerKey === ""
        sourceComponent: FullPlotboardGridView {
            model: view.model
            cornerRadius: view.radius
            onSelectPost: (postID, sectionID) => view.selectPost(postID, sectionID)
            onEmptyAreaTapped: view.emptyAreaTapped()
        }
    }

    Loader {
        id: reader
        anchors.fill: parent
        active: false
        sourceComponent: ArticleReaderView {
            model: view.model
            cornerRadius: view.radius
            onClose: view.emptyAreaTapped()
        }
    }

    onReaderKeyChanged: {
        // A different article: a fresh reader.
        reader.active = false
        reader.active = readerKey !== ""
    }
    Component.onCompleted: reader.active = readerKey !== ""

    LeftRoundedRectangle {
        anchors.fill: parent
        radius: view.radius
        strokeColor: Theme.primaryAt(0.12)
    }
}
