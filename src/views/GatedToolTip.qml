import QtQuick
import QtQuick.Controls
import Plotboard.Core

// A control's tooltip: shown once the pointer rests on the control, closed by a press and when
// the control moves or hides under a pointer that stayed put (ToolTipGate). Declare it inside
// the control.
ToolTip {
    id: tip

    // The pointer is on the control; the control is pressed.
    property bool hovered
    property bool pressed

    readonly property ToolTipGate gate: ToolTipGate {
        target: tip.parent
        hovered: tip.hovered
        pressed: tip.pressed
    }

    delay: 600
    visible: gate.open && text !== ""
}
