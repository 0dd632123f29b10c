import QtQuick
import Plotboard.Core

// Text to read in the article reader: 17 points, lines 7 apart, selectable and copyable. Plain
// text, so nothing in it is a link to follow.
TextEdit {
    id: text

    readOnly: true
    selectByMouse: true
    persistentSelection: false
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    font.pixelSize: 17
    color: Theme.primary
    selectionColor: Theme.accentAt(0.3)
    selectedTextColor: Theme.primary
    activeFocusOnPress: true

    onTextChanged: ReadingTextFormat.setLineSpacing(textDocument, 7)
    Component.onCompleted: ReadingTextFormat.setLineSpacing(textDocument, 7)
}
