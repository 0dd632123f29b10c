import QtQuick

// Where a dragged post would land: an accent capsule in the gap before a cell.
Rectangle {
    objectName: "gridInsertionMarker"
    x: -5 - width / 2
    width: 4
    height: parent ? parent.height : 0
    radius: width / 2
    color: Theme.accent
    enabled: false
}
