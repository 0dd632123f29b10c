import QtQuick
import QtTest
import Plotboard.Core

TestCase {
    name: "Colors"

    function test_fromHex_data() {
        return [
            { tag: "with #", hex: "#1E90FF", expected: Qt.rgba(30 / 255, 144 / 255, 1, 1) },
            { tag: "without #", hex: "1E90FF", expected: Qt.rgba(30 / 255, 144 / 255, 1, 1) },
            { tag: "not hex", hex: "1E90FG", expected: Qt.rgba(0, 0, 0, 1) },
            { tag: "empty", hex: "", expected: Qt.rgba(0, 0, 0, 1) },
        ]
    }

    function test_fromHex(data) {
        const color = Colors.fromHex(data.hex)
        compare(Qt.colorEqual(color, data.expected), true, color.toString())
    }

    // Text on a sponsor's colour: black above a brightness of 150, else white.
    function test_textColor_data() {
        return [
            { tag: "white", hex: "#FFFFFF", black: true },
            { tag: "black", hex: "#000000", black: false },
            { tag: "empty", hex: "", black: false },
            { tag: "not hex", hex: "XYZ", black: false },
            { tag: "light grey", hex: "#D1D5DB", black: true },
            { tag: "without #", hex: "FDE68A", black: true },
            { tag: "# at both ends", hex: "#FDE68A#", black: true },
            { tag: "orange, just under", hex: "#F97316", black: false },
        ]
    }

    function test_textColor(data) {
        const color = Colors.textColor(data.hex)
        compare(Qt.colorEqual(color, data.black ? "black" : "white"), true, color.toString())
    }
}
