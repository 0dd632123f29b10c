import QtQuick
import QtQuick.Shapes

// The grid panel's outline: a rectangle whose two left corners are rounded; its right side lies
// under the sidebar.
Shape {
    id: shape

    property real radius: 18
    property color fillColor: "transparent"
    property color strokeColor: "transparent"
    property real strokeWidth: 1
    readonly property real corner: Math.min(radius, width / 2, height / 2)

    ShapePath {
        fillColor: shape.fillColor
        strokeColor: shape.strokeColor
        strokeWidth: shape.strokeColor.a > 0 ? shape.strokeWidth : -1
        startX: shape.corner
        startY: 0

        PathLine { x: shape.width; y: 0 }
        PathLine { x: shape.width; y: shape.height }
        PathLine { x: shape.corner; y: shape.height }
        PathQuad { x: 0; y: shape.height - shape.corner; controlX: 0; controlY: shape.height }
        PathLine { x: 0; y: shape.corner }
        PathQuad { x: shape.corner; y: 0; controlX: 0; controlY: 0 }
    }
}
