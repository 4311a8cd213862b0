import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// The input area of a conversation: in text mode the attachment panel, the chips and the bar
// (voice switch, add, quick commands, the text field, then the upload pill, a spinner or the send
// button); in voice mode the keyboard switch and the press-to-talk pad.
ColumnLayout {
    id: root
    objectName: "composer"
    property ComposerState composer: null
    property string agentId
    // The send button (the short message keeps clear of it).
    readonly property Item mainAction: sendButton
    // A voice message was sent.
    signal voiceSent()
    // Up pressed in the empty text field.
    signal editLastRequested()

    spacing: 0

    function paste() {
        if (!root.composer)
            return
        const text = root.composer.paste()
        if (text.length === 0)
            return
        if (input.selectionStart !== input.selectionEnd)
            input.remove(input.selectionStart, input.selectionEnd)
        const at = input.cursorPosition
        input.insert(at, text)
        input.cursorPosition = at + text.length
    }

    onComposerChanged: if (root.composer) input.text = root.composer.text
    Connections {
        target: root.composer
        function onTextChanged() {
            if (input.text !== root.composer.text)
                input.text = root.composer.text
        }
        function onUnfocusRequested() { input.focus = false }
    }

    // The attachment panel: images or files.
    Rectangle {
        objectName: "attachPanel"
        visible: root.composer !== null && root.composer.showAttachPanel && !root.composer.voiceMode
        Layout.fillWidth: true
        Layout.preferredHeight: visible ? 96 : 0
        color: App.theme.surface
        Rectangle {
            anchors.top: parent.top
            width: parent.width
            height: 1
            color: App.theme.isDark ? "#2D3543" : "#E6E8EF"
        }
        Row {
            anchors.centerIn: parent
            spacing: 40
            Repeater {
                model: [{ "key": "image", "label": "图片", "icon": "image" },
                        { "key": "file", "label": "文件", "icon": "attach_file" }]
                delegate: AbstractButton {
                    id: option
                    required property var modelData
                    objectName: "attachOption_" + modelData.key
                    Accessible.name: option.modelData.label
                    width: 64
                    height: 72
                    contentItem: Column {
                        spacing: 6
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 48
                            height: 48
                            radius: 14
                            color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b,
                                           option.pressed ? 0.24 : (option.hovered ? 0.18 : 0.12))
                            Icon {
                                anchors.centerIn: parent
                                name: option.modelData.icon
                                color: App.theme.primary
                                size: 24
                            }
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: option.modelData.label
                            color: App.theme.onSurface
                            font.pixelSize: 12
                        }
                    }
                    hoverEnabled: true
                    onClicked: {
                        if (option.modelData.key === "image")
                            root.composer.pickImages()
                        else
                            root.composer.pickFiles()
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "inputBar"
        Layout.fillWidth: true
        Layout.preferredHeight: column.implicitHeight + 16
        color: App.theme.surface

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 8
            spacing: 6

            // The chosen attachments.
            ListView {
                id: chips
                objectName: "attachmentChips"
                visible: root.composer !== null && root.composer.attachmentCount > 0 && !root.composer.voiceMode
                Layout.fillWidth: true
                Layout.preferredHeight: visible ? 70 : 0
                orientation: ListView.Horizontal
                spacing: 10
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: root.composer ? root.composer.attachments : null
                delegate: AttachmentChip {
                    onRemoveClicked: function (id) { root.composer.removeAttachment(id) }
                    onFailedClicked: function (id) { failedDialog.openFor(id) }
                }
            }

            RowLayout {
                objectName: "textBar"
                visible: root.composer === null || !root.composer.voiceMode
                Layout.fillWidth: true
                spacing: 2

                ToolButton {
                    objectName: "voiceModeButton"
                    Layout.alignment: Qt.AlignBottom
                    contentItem: Icon { name: "mic"; color: App.theme.secondaryText; size: 24 }
                    onClicked: root.composer.voiceMode = true
                    ToolTip.visible: hovered
                    ToolTip.text: "语音"
                    Accessible.name: "语音"
                }
                ToolButton {
                    objectName: "attachButton"
                    Accessible.name: root.composer && root.composer.showAttachPanel ? "收起附件面板" : "添加附件"
                    Layout.alignment: Qt.AlignBottom
                    contentItem: Icon {
                        name: root.composer && root.composer.showAttachPanel ? "close" : "add_circle_outline"
                        color: App.theme.secondaryText
                        size: 24
                    }
                    onClicked: root.composer.toggleAttachPanel()
                }
                ToolButton {
                    objectName: "slashButton"
                    Layout.alignment: Qt.AlignBottom
                    contentItem: Icon { name: "flash_on"; color: App.theme.secondaryText; size: 24 }
                    onClicked: slashDialog.open()
                    ToolTip.visible: hovered
                    ToolTip.text: "快捷指令"
                    Accessible.name: "快捷指令"
                }
                ScrollView {
                    id: scroller
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(Math.max(input.implicitHeight, 40), 120)
                    Layout.alignment: Qt.AlignVCenter
                    TextArea {
                        id: input
                        objectName: "messageInput"
                        Accessible.name: "输入消息"
                        placeholderText: "输入消息..."
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        color: App.theme.onSurface
                        // The draft is the composer's: the field shows it on open and when it
                        // changes there (cleared after a send), and writes every edit back.
                        Component.onCompleted: if (root.composer) text = root.composer.text
                        onTextChanged: if (root.composer) root.composer.text = text
                        // Tab moves on to the next control (the field takes no tab characters), so the
                        // keyboard never gets stuck in it.
                        Keys.onTabPressed: function (event) {
                            event.accepted = true
                            input.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        }
                        Keys.onBacktabPressed: function (event) {
                            event.accepted = true
                            input.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        }
                        Keys.onPressed: function (event) {
                            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                if (event.modifiers & Qt.ShiftModifier)
                                    return
                                event.accepted = true
                                root.composer.send()
                            } else if (event.key === Qt.Key_V
                                       && (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) {
                                event.accepted = true
                                root.paste()
                            } else if (event.key === Qt.Key_Up && event.modifiers === Qt.NoModifier
                                       && input.length === 0) {
                                event.accepted = true
                                root.editLastRequested()
                            }
                        }
                    }
                }
                // Exactly one of: the upload pill, the spinner, the send button.
                Rectangle {
                    objectName: "uploadPill"
                    visible: root.composer !== null && root.composer.trailing === "uploading"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.preferredWidth: visible ? pillRow.implicitWidth + 20 : 0
                    Layout.preferredHeight: 30
                    radius: 15
                    color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.12)
                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 6
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "autorenew"
                            size: 16
                            color: App.theme.primary
                            RotationAnimator on rotation {
                                from: 0
                                to: 360
                                duration: 1000
                                loops: Animation.Infinite
                                running: pillRow.visible
                            }
                        }
                        Label {
                            objectName: "uploadPillText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.composer ? root.composer.uploadPillText : ""
                            color: App.theme.primary
                            font.pixelSize: 12
                        }
                    }
                }
                BusyIndicator {
                    objectName: "sendingSpinner"
                    visible: root.composer !== null && root.composer.trailing === "sending"
                    running: visible
                    Layout.preferredWidth: visible ? 28 : 0
                    Layout.preferredHeight: 28
                }
                RoundButton {
                    id: sendButton
                    objectName: "sendButton"
                    Accessible.name: "发送"
                    visible: root.composer !== null && root.composer.trailing === "send"
                    Layout.alignment: Qt.AlignBottom
                    Material.background: App.theme.primary
                    contentItem: Icon { name: "send"; color: "white"; size: 20 }
                    onClicked: root.composer.send()
                }
            }

            RowLayout {
                objectName: "voiceBar"
                visible: root.composer !== null && root.composer.voiceMode
                Layout.fillWidth: true
                spacing: 6
                ToolButton {
                    objectName: "keyboardModeButton"
                    Accessible.name: "键盘"
                    contentItem: Icon { name: "keyboard"; color: App.theme.secondaryText; size: 24 }
                    onClicked: {
                        root.composer.voiceMode = false
                        input.forceActiveFocus()
                    }
                }
                // The pad (and its recorder) exists only in voice mode.
                Loader {
                    id: padLoader
                    objectName: "voicePadLoader"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    active: root.composer !== null && root.composer.voiceMode
                    sourceComponent: voicePad
                    onLoaded: {
                        const pad = padLoader.item as VoiceInputPad
                        pad.agentId = root.agentId
                        pad.voiceSent.connect(root.voiceSent)
                    }
                }
            }
        }
    }

    Component {
        id: voicePad
        VoiceInputPad {}
    }
    AttachmentFailedDialog {
        id: failedDialog
        composer: root.composer
    }
    // The quick commands the typed text starts: offered above the field while the keys keep going
    // into it (a click sends one).
    Popup {
        id: commandHints
        objectName: "commandSuggestions"
        readonly property var entries: root.composer ? root.composer.commandSuggestions : []
        visible: entries.length > 0 && input.activeFocus
        focus: false
        closePolicy: Popup.NoAutoClose
        x: 8
        y: -height - 4
        width: Math.min(root.width - 16, 280)
        padding: 4
        background: Rectangle {
            radius: 10
            color: App.theme.surface
            border.width: 1
            border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
        contentItem: Column {
            Repeater {
                model: commandHints.entries
                delegate: ItemDelegate {
                    id: hint
                    required property var modelData
                    signal chosen(string command)
                    objectName: "commandSuggestion_" + modelData.command
                    text: modelData.label
                    focusPolicy: Qt.NoFocus
                    Accessible.name: modelData.label
                    onClicked: hint.chosen(hint.modelData.command)
                }
                onItemAdded: function (index, item) {
                    const hint = item as ItemDelegate
                    hint.width = Qt.binding(function () { return commandHints.availableWidth })
                    item.chosen.connect(function (command) { root.composer.sendCommand(command) })
                }
            }
        }
    }
    SlashCommandDialog {
        id: slashDialog
        onCommandChosen: function (command) { root.composer.sendCommand(command) }
    }
}
