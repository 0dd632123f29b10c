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
}
