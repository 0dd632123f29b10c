pragma Singleton
import QtQuick

// The sidebar's colours and type sizes. Sizes are points, drawn as logical pixels.
QtObject {
    readonly property color primary: Qt.rgba(0, 0, 0, 0.85)
    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    readonly property color tertiary: Qt.rgba(0, 0, 0, 0.26)
    readonly property color accent: "#007aff"
    readonly property color green: "#28cd41"
    readonly property color red: "#ff3b30"
    readonly property color orange: "#ff9500"
    readonly property color windowBackground: "#ececec"
    // The card's translucent material; the window system blurs nothing behind it here.
    readonly property color material: Qt.rgba(0.965, 0.965, 0.97, 0.95)
    // Popovers that sit over cards: opaque, so the cards' text does not show through.
    readonly property color popover: Qt.rgba(0.965, 0.965, 0.97, 1)
    // The grid panel's thinner material and the background of controls.
    readonly property color thinMaterial: Qt.rgba(0.955, 0.955, 0.96, 0.9)
    readonly property color controlBackground: "white"
    // The sending panels' material: thinner still, but without a blur behind it what shows
    // through must not compete with the text.
    readonly property color ultraThinMaterial: Qt.rgba(0.975, 0.975, 0.98, 0.93)
    // A selected band: the window background, a light shade towards the accent.
    readonly property color selectionTint: Qt.tint(windowBackground, accentAt(0.09))

    function primaryAt(opacity) {
        return Qt.rgba(0, 0, 0, 0.85 * opacity)
    }
    function accentAt(opacity) {
        return Qt.rgba(0, 0.478, 1, opacity)
    }

    // Text styles.
    readonly property int title2: 17
    readonly property int title3: 15
    readonly property int headline: 13
    readonly property int subheadline: 11
    readonly property int body: 13
    readonly property int caption: 10
    readonly property int caption2: 10
    readonly property int callout: 12

    // Qt offers no reduce-motion setting; views take it as a property that defaults to this.
    readonly property bool reduceMotion: false
}
