import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Plotboard.Core

// Where this copy's board lives, chosen in the sidebar: on a copy that has none yet, and when
// the person asks for another one from Settings. Each choice is tried before it is saved.
Item {
    id: view

    required property AppModel model
    property string chosen: ""

    ConnectionSetup {
        id: setup
        objectName: "connectionSetup"
        model: view.model
    }

    function choose(choice) {
        setup.clearProblem()
        view.chosen = choice
        if (choice === "join")
            Qt.callLater(() => joinField.forceActiveFocus())
        else if (choice === "hosted")
            Qt.callLater(() => projectField.forceActiveFocus())
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: view.width - 32
            spacing: 10

            Text {
                Layout.fillWidth: true
                text: view.model.needsConnection ? "Welcome to Plotboard" : "Connect to Another Board"
                font.pixelSize: Theme.title2
                font.weight: Font.DemiBold
                color: Theme.primary
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: view.model.needsConnection
                      ? "Choose where this show’s board lives. You can change it later in Settings."
                      : "This copy stays on its board until the new one works."
                font.pixelSize: Theme.body
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
            // A saved configuration that could not be read says why.
            Text {
                Layout.fillWidth: true
                visible: view.model.needsConnection && text !== ""
                text: view.model.configurationProblem
                font.pixelSize: Theme.callout
                color: Theme.red
                wrapMode: Text.Wrap
            }

            ConnectionChoice {
                objectName: "choiceThisComputer"
                Layout.fillWidth: true
                title: "On this computer"
                detail: "Plotboard keeps the board here, and colleagues on your network can join it."
                enabledChoice: !setup.busy && !setup.needsRestart
                onClicked: {
                    view.choose("local")
                    setup.useThisComputer()
                }
            }

            ConnectionChoice {
                objectName: "choiceJoin"
                Layout.fillWidth: true
                title: "Join a colleague’s board"
                detail: "Paste the join code they give you."
                chosen: view.chosen === "join"
                enabledChoice: !setup.busy && !setup.needsRestart
                onClicked: view.choose("join")

                TextField {
                    id: joinField
                    objectName: "joinCodeField"
                    Layout.fillWidth: true
                    placeholderText: "plotboard:join?…"
                    font.pixelSize: Theme.callout
                    selectByMouse: true
                    enabled: !setup.busy
                    Accessible.name: "Join code"
                    onTextEdited: setup.clearProblem()
                    Keys.onReturnPressed: setup.join(text)
                    Keys.onEnterPressed: setup.join(text)
                }
                SheetButton {
                    objectName: "joinButton"
                    Layout.alignment: Qt.AlignRight
                    text: "Join"
                    prominent: true
                    enabled: !setup.busy && joinField.text.trim() !== ""
                    onClicked: setup.join(joinField.text)
                }
            }

            ConnectionChoice {
                objectName: "choiceHosted"
                Layout.fillWidth: true
                title: "A hosted project"
                detail: "Your project’s address and anon key, and the server that adds links."
                chosen: view.chosen === "hosted"
                enabledChoice: !setup.busy && !setup.needsRestart
                onClicked: view.choose("hosted")

                TextField {
                    id: projectField
                    objectName: "projectURLField"
                    Layout.fillWidth: true
                    placeholderText: "https://project.example.co"
                    font.pixelSize: Theme.callout
                    selectByMouse: true
                    enabled: !setup.busy
                    Accessible.name: "Project URL"
                    onTextEdited: setup.clearProblem()
                }
                TextField {
                    id: keyField
                    objectName: "anonKeyField"
                    Layout.fillWidth: true
                    placeholderText: "Anon key"
                    echoMode: TextInput.Password
                    font.pixelSize: Theme.callout
                    selectByMouse: true
                    enabled: !setup.busy
                    Accessible.name: "Anon key"
                    onTextEdited: setup.clearProblem()
                }
                TextField {
                    id: serverField
                    objectName: "ingestionServerField"
                    Layout.fillWidth: true
                    placeholderText: "Ingestion server (optional)"
                    font.pixelSize: Theme.callout
                    selectByMouse: true
                    enabled: !setup.busy
                    Accessible.name: "Ingestion server"
                    onTextEdited: setup.clearProblem()
                }
                SheetButton {
                    objectName: "connectHostedButton"
                    Layout.alignment: Qt.AlignRight
                    text: "Connect"
                    prominent: true
                    enabled: !setup.busy && projectField.text.trim() !== ""
                             && keyField.text.trim() !== ""
                    onClicked: setup.useHostedProject(projectField.text, keyField.text,
                                                      serverField.text)
                }
            }

            RowLayout {
                Layout.fillWidth: true
                visible: setup.busy
                spacing: 8
                ActivityIndicator {
                    running: setup.busy
                }
                Text {
                    Layout.fillWidth: true
                    text: view.chosen === "local" ? "Starting the board on this computer…"
                                                  : "Trying the board…"
                    font.pixelSize: Theme.callout
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
            }

            Text {
                objectName: "connectionProblem"
                Layout.fillWidth: true
                visible: setup.problem !== ""
                text: setup.problem
                font.pixelSize: Theme.callout
                color: Theme.red
                wrapMode: Text.Wrap
            }

            // Another board chosen from Settings opens with a fresh start of the app.
            ColumnLayout {
                Layout.fillWidth: true
                visible: setup.needsRestart
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: "Saved. Plotboard opens that board when it starts again."
                    font.pixelSize: Theme.body
                    color: Theme.primary
                    wrapMode: Text.Wrap
                }
                SheetButton {
                    objectName: "restartButton"
                    Layout.alignment: Qt.AlignRight
                    text: "Restart Now"
                    prominent: true
                    onClicked: setup.restart()
                }
            }

            SheetButton {
                objectName: "cancelConnectionButton"
                Layout.alignment: Qt.AlignRight
                visible: !view.model.needsConnection
                text: setup.needsRestart ? "Later" : "Cancel"
                enabled: !setup.busy
                onClicked: view.model.isChoosingConnection = false
            }
        }
    }
}
