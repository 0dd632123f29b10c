import QtQuick
import Plotboard.Core

// A small spinning activity indicator: twelve fading spokes, turning while running.
SpokedItem {
    id: indicator

    property bool running: true

    implicitWidth: 20
    implicitHeight: 20
    color: Theme.secondary

    RotationAnimator on rotation {
        running: indicator.running && indicator.visible
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
    }
}
