import QtQuick

// A small spinning activity indicator: twelve fading spokes, turning while running.
Item {
    id: indicator

    property bool running: true
    property color color: Theme.secondary

    implicitWidth: 20
    implicitHeight: 20

    Item {
        id: spokes
        anchors.fill: parent

        Repeater {
            model: 12

            Rectangle {
                required property int index
                x: (spokes.width - width) / 2
                y: 0
                width: Math.max(1.5, spokes.width * 0.09)
                height: spokes.height * 0.28
                radius: width / 2
                color: indicator.color
                opacity: 0.25 + 0.75 * (index / 11)
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: spokes.height / 2
                    angle: index * 30
                }
            }
        }

        RotationAnimator on rotation {
            running: indicator.running && indicator.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
