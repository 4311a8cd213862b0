pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// The host's input: attachment and mention buttons, the text field (Enter sends, Shift+Enter a new
// line) and "发送"; the upload line or the pending attachment; and the meeting controls (打断,
// 指令, 新议题, 结束会议).
Rectangle {
    id: bar
    required property string roomId
    readonly property MeetingBarState barState: MeetingBarState { meetingId: bar.roomId }
    readonly property Item sendButton: sendButton

    objectName: "controlBar"
    implicitHeight: column.implicitHeight + 16
    color: App.theme.surface

    function send() { bar.barState.send(input.text) }

    Connections {
        target: bar.barState
        function onCleared() { input.text = "" }
    }

    component ControlButton: AbstractButton {
        id: control
        property string iconName
        property color tint
        // The label and icon in the tint's text variant: the tint itself is too light on its band.
        property color textTint: App.theme.textTone(tint, App.theme.isDark)
        implicitHeight: 32
        implicitWidth: controlRow.implicitWidth + 20
        hoverEnabled: true
        background: Rectangle {
            radius: 16
            color: Qt.rgba(control.tint.r, control.tint.g, control.tint.b, control.pressed ? 0.22 : (control.hovered ? 0.16 : 0.1))
        }
        contentItem: Item {}
        Row {
            id: controlRow
            anchors.centerIn: parent
            spacing: 4
            Icon { name: control.iconName; color: control.textTint; size: 16 }
            Label { text: control.text; color: control.textTint; font.pixelSize: 13 }
        }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: App.theme.isDark ? "#30363D" : "#E5E7EB"
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
        spacing: 6

        RowLayout {
            spacing: 4
            ToolButton {
                objectName: "attachButton"
                enabled: bar.barState.enabled
                ToolTip.visible: hovered
                ToolTip.text: "附件"
                Accessible.name: "附件"
                contentItem: Icon { name: "attach_file"; color: parent.enabled ? App.theme.onSurface : App.theme.secondaryText }
                onClicked: attachmentDialog.open()
            }
            ToolButton {
                objectName: "mentionButton"
                enabled: bar.barState.mentionEnabled
                ToolTip.visible: hovered
                ToolTip.text: bar.barState.mentionTitle
                Accessible.name: bar.barState.mentionTitle
                contentItem: Icon { name: "alternate_email"; color: parent.enabled ? App.theme.onSurface : App.theme.secondaryText }
                onClicked: {
                    const list = bar.barState.mentionCandidates()
                    if (list.length > 0)
                        mentionPicker.openWith(bar.barState.mentionTitle, list)
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(input.implicitHeight, 40), 110)
                TextArea {
                    id: input
                    objectName: "meetingInput"
                    Accessible.name: bar.barState.hint
                    enabled: bar.barState.enabled
                    placeholderText: bar.barState.hint
                    wrapMode: TextEdit.Wrap
                    color: App.theme.onSurface
                    Keys.onReturnPressed: function (event) {
                        if (event.modifiers & Qt.ShiftModifier)
                            event.accepted = false
                        else
                            bar.send()
                    }
                    Keys.onEnterPressed: bar.send()
                }
            }
            Button {
                id: sendButton
                objectName: "meetingSendButton"
                enabled: bar.barState.enabled && !bar.barState.sending
                highlighted: true
                Material.accent: "#5E6FFF"
                text: bar.barState.sending ? "" : "发送"
                onClicked: bar.send()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    padding: 0
                    running: bar.barState.sending
                    visible: running
                    Material.accent: "white"
                }
            }
        }

        Row {
            objectName: "uploadingLine"
            visible: bar.barState.uploading
            spacing: 6
            leftPadding: 8
            BusyIndicator { width: 16; height: 16; padding: 0; running: bar.barState.uploading }
            Label { text: "上传中..."; color: App.theme.secondaryText; font.pixelSize: 12 }
        }

        RowLayout {
            objectName: "pendingAttachment"
            visible: bar.barState.hasPending && !bar.barState.uploading
            spacing: 8
            Item {
                Layout.leftMargin: 8
                implicitWidth: 36
                implicitHeight: 36
                Image {
                    id: thumb
                    anchors.fill: parent
                    visible: bar.barState.pendingIsImage && status === Image.Ready
                    source: bar.barState.pendingThumbnail
                    sourceSize.width: 72
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                Icon {
                    anchors.centerIn: parent
                    visible: !thumb.visible
                    name: bar.barState.pendingIsImage ? "image" : "insert_drive_file"
                    color: App.theme.secondaryText
                }
            }
            Label {
                objectName: "pendingName"
                Layout.fillWidth: true
                text: bar.barState.pendingName
                color: App.theme.onSurface
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            ToolButton {
                objectName: "removeAttachment"
                ToolTip.visible: hovered
                ToolTip.text: "移除附件"
                Accessible.name: "移除附件"
                contentItem: Icon { name: "close"; color: App.theme.secondaryText; size: 18 }
                onClicked: bar.barState.removeAttachment()
            }
        }

        Flow {
            Layout.fillWidth: true
            visible: bar.barState.enabled
            spacing: 8
            ControlButton {
                objectName: "interruptButton"
                visible: bar.barState.showsInterrupt
                text: "打断"
                iconName: "stop_circle"
                tint: App.theme.caution
                onClicked: interruptDialog.open()
            }
            ControlButton {
                objectName: "commandButton"
                text: "指令"
                iconName: "keyboard_command_key"
                tint: App.theme.success
                onClicked: commandMenu.open()
            }
            ControlButton {
                objectName: "newTopicButton"
                visible: bar.barState.showsNewTopic
                text: "新议题"
                iconName: "campaign"
                tint: App.theme.primary
                onClicked: newTopicDialog.openFresh()
            }
            ControlButton {
                objectName: "endMeetingButton"
                text: "结束会议"
                iconName: "call_end"
                tint: App.theme.error
                onClicked: endDialog.open()
            }
        }
    }

    AttachmentPickDialog {
        id: attachmentDialog
        onImageChosen: bar.barState.pickImage()
        onFileChosen: bar.barState.pickFile()
    }
    MentionPickerDialog {
        id: mentionPicker
        onPicked: function (name) {
            const start = input.selectionStart === input.selectionEnd ? input.cursorPosition : input.selectionStart
            const r = bar.barState.insertMention(input.text, start, name)
            input.text = r.text
            input.cursorPosition = r.cursor
            input.forceActiveFocus()
        }
    }
    CommandMenuDialog {
        id: commandMenu
        onChosen: function (command) { bar.barState.sendCommand(command) }
    }
    NewTopicDialog {
        id: newTopicDialog
        onSubmitted: function (text) { bar.barState.broadcastTopic(text) }
    }
    ConfirmActionDialog {
        id: interruptDialog
        objectName: "interruptDialog"
        title: "打断发言"
        question: "确定要打断当前 Agent 的发言吗？"
        actionText: "打断"
        actionColor: "#F97316"
        onConfirmed: bar.barState.interrupt()
    }
    ConfirmActionDialog {
        id: endDialog
        objectName: "endMeetingDialog"
        title: "结束会议"
        question: "确定要结束当前会议吗？结束后无法继续。"
        actionText: "结束会议"
        actionColor: "#EF4444"
        onConfirmed: bar.barState.endMeeting()
    }
}
