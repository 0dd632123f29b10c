import QtQuick
import QtQuick.Controls
import Plotboard.Core

// A control's tooltip: shown once the pointer rests on the control, closed by a press and when
// the control moves or hides under a pointer that stayed put (ToolTipGate). Declare it inside
// the control. The tooltip itself is made only while the pointer is on the control, so a grid
// of cards does not carry one each.
Item {
    id: tip

    property string text
    // The pointer is on the control; the control is pressed.
    property bool hovered
    property bool pressed
    property int delay: 600

    ToolTipGate {
        id: gate
        target: tip.parent
        hovered: tip.hovered
        pressed: tip.pressed
    }

    Loader {
        active: tip.hovered && tip.text !== ""
        sourceComponent: ToolTip {
            parent: tip.parent
            text: tip.text
            delay: tip.delay
            visible: gate.open
        }
    }
}
