import QtQuick

// A button text that fades out, switches and fades back in when it changes. A newer text during
// the pause cancels the pending switch; with reduced motion the text simply changes.
Item {
    id: root

    property string text
    property bool reduceMotion: false
    property alias font: label.font
    property alias color: label.color
    property string displayedText
    property real labelOpacity: 1.0

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        anchors.centerIn: parent
        text: root.displayedText
        opacity: root.labelOpacity
    }

    NumberAnimation {
        id: fadeOut
        target: root
        property: "labelOpacity"
        to: 0
        duration: 100
        easing.type: Easing.OutQuad
    }

    NumberAnimation {
        id: fadeIn
        target: root
        property: "labelOpacity"
        to: 1
        duration: 140
        easing.type: Easing.InQuad
    }

    Timer {
        id: pause
        interval: 110
        onTriggered: {
            root.displayedText = root.text
            fadeOut.stop()
            fadeIn.restart()
        }
    }

    function run() {
        pause.stop()
        if (reduceMotion) {
            fadeOut.stop()
            fadeIn.stop()
            displayedText = text
            labelOpacity = 1
            return
        }
        if (displayedText === text) {
            fadeOut.stop()
            fadeIn.restart()
            return
        }
        fadeIn.stop()
        fadeOut.restart()
        pause.restart()
    }

    onTextChanged: run()
    Component.onCompleted: {
        displayedText = text
        run()
    }
}
