import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// The conversation with one agent ("/chat/:id?name="): the app bar with the agent's status, the
// offline banner, the messages, the tool-call strip and the input.
Screen {
    id: root
    objectName: "chatScreen"
    mainAction: composer.mainAction
    readonly property ChatScreenState chat: ChatScreenState {
        agent: root.page ? root.page.params.id : ""
        name: root.page ? root.page.params.name : "Agent"
        focusMessage: root.page ? (root.page.params.message ?? "") : ""
    }
    // The conversation's unsent draft (kept for the run) while the screen is open.
    readonly property ComposerSession session: ComposerSession {
        agentId: root.page ? root.page.params.id : ""
        screen: root.chat
    }

    background: Rectangle {
        color: App.theme.background
    }

    // After the first frame: mark read, then catch up.
    Timer {
        interval: 0
        running: true
        onTriggered: root.chat.opened()
    }

    Connections {
        target: root.chat
        function onChoiceDialogRequested(messageId) { choiceDialog.openFor(messageId) }
        function onImageViewerRequested(fileUrl) { viewer.show(fileUrl) }
        function onPositionRequested(row, messageId) { list.showMessage(row, messageId) }
    }

    // Ctrl+F: search this conversation.
    Shortcut {
        sequence: "Ctrl+F"
        enabled: root.visible
        onActivated: App.router.push(App.router.searchLocation(root.chat.agentId))
    }

    header: ToolBar {
        objectName: "chatAppBar"
        Material.background: App.theme.surface
        height: 60
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            spacing: 8
            ToolButton {
                objectName: "backButton"
                Accessible.name: "返回"
                contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
                onClicked: App.router.popOr("/")
            }
            ChatAvatar {
                size: 32
                name: root.chat.name
                imageBase64: root.chat.avatarBase64
            }
            Column {
                Layout.fillWidth: true
                spacing: 1
                Label {
                    objectName: "chatTitle"
                    width: parent.width
                    text: root.chat.name
                    color: App.theme.onSurface
                    font.pixelSize: 16
                    font.bold: true
                    elide: Text.ElideRight
                }
                TypingStatusText {
                    objectName: "statusLine"
                    visible: root.chat.hasStatus
                    text: root.chat.statusText
                    color: App.theme.textTone(root.chat.statusColor, App.theme.isDark)
                    medium: root.chat.statusMedium
                    dots: root.chat.typingDots
                }
            }
            ToolButton {
                objectName: "chatMenuButton"
                Accessible.name: "更多操作"
                contentItem: Icon { name: "more_vert"; color: App.theme.onSurface }
                onClicked: chatMenu.open()
                Menu {
                    id: chatMenu
                    y: parent.height
                    MenuItem {
                        objectName: "menuAgentSettings"
                        text: "代理设置"
                        onTriggered: App.router.push(App.router.agentLocation(root.chat.agentId))
                    }
                    MenuItem {
                        id: clearItem
                        objectName: "menuClearChat"
                        text: "清除聊天记录"
                        contentItem: Label {
                            leftPadding: clearItem.leftPadding
                            text: clearItem.text
                            color: App.theme.error
                            verticalAlignment: Text.AlignVCenter
                        }
                        onTriggered: clearDialog.open()
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "offlineBanner"
            visible: root.chat.offline
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 36 : 0
            color: App.theme.isDark ? "#3A2A1A" : "#FFF4E5"
            Row {
                anchors.centerIn: parent
                spacing: 6
                Icon { name: "cloud_off"; size: 16; color: App.theme.warningText }
                Label { text: "Agent 当前不在线"; color: App.theme.warningText; font.pixelSize: 13 }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "chatLoading"
                anchors.centerIn: parent
                running: root.chat.body === "loading"
                visible: running
            }
            Column {
                objectName: "chatError"
                anchors.centerIn: parent
                visible: root.chat.body === "error"
                spacing: 8
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "error_outline"
                    size: 40
                    color: App.theme.error
                }
                Label {
                    objectName: "chatErrorText"
                    width: Math.min(implicitWidth, root.width - 48)
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    text: root.chat.errorText
                    color: App.theme.secondaryText
                }
            }
            Column {
                objectName: "chatEmpty"
                anchors.centerIn: parent
                visible: root.chat.body === "empty"
                spacing: 8
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "chat_bubble_outline"
                    size: 40
                    color: App.theme.secondaryText
                }
                Label {
                    horizontalAlignment: Text.AlignHCenter
                    text: "还没有消息\n发送第一条消息吧！"
                    color: App.theme.secondaryText
                }
            }
            MessageList {
                id: list
                anchors.fill: parent
                visible: root.chat.body === "list"
                screen: root.chat
                agentName: root.chat.name
                avatarBase64: root.chat.avatarBase64
                onFullTextRequested: function (messageId) {
                    markdownViewer.show(root.chat.name, root.chat.displayTextOf(messageId))
                }
                onMenuRequested: function (messageId, box) {
                    const placement = root.chat.menuFor(messageId, box, root.width, 0)
                    if (placement.left !== undefined)
                        messageMenu.openFor(messageId, placement)
                }
                onAttachmentMenuRequested: function (messageId, x, y) { attachmentMenu.openAt(messageId, x, y) }
            }
        }

        ToolCallIndicator {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            text: root.chat.toolCallText
        }

        Composer {
            id: composer
            Layout.fillWidth: true
            composer: root.session.composer
            agentId: root.chat.agentId
            onVoiceSent: root.chat.scrollToBottomRequested(true)
            // Up in the empty field: edit the last message while it may still be changed.
            onEditLastRequested: {
                const id = root.chat.lastEditableMessageId()
                if (id.length > 0)
                    editDialog.openFor(id)
            }
        }
    }

    // Files dropped anywhere on the conversation become attachments.
    DropArea {
        id: drop
        objectName: "chatDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: function (event) {
            if (root.session.composer && event.hasUrls) {
                root.session.composer.addDroppedUrls(event.urls)
                event.acceptProposedAction()
            }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 8
            visible: drop.containsDrag
            radius: 12
            color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.10)
            border.width: 2
            border.color: App.theme.primary
            Label {
                anchors.centerIn: parent
                text: "松开以添加附件"
                color: App.theme.primary
                font.pixelSize: 16
                font.bold: true
            }
        }
    }
    FileDialogHostView {
        host: root.session.dialogHost
    }

    MessageMenu {
        id: messageMenu
        onCopyChosen: function (id) { root.chat.copyMessage(id, 4000) }
        onEditChosen: function (id) { editDialog.openFor(id) }
        onRecallChosen: function (id) { root.chat.recallMessage(id) }
        onSaveChosen: function (id) { root.chat.saveAttachment(id) }
    }
    EditMessageDialog {
        id: editDialog
        screen: root.chat
    }
    ClearChatDialog {
        id: clearDialog
        onConfirmed: root.chat.clearChat()
    }
    ChoiceDialog {
        id: choiceDialog
        screen: root.chat
    }
    ImageViewer {
        id: viewer
    }
    MarkdownViewer {
        id: markdownViewer
    }
    // Opening, saving and copying attachments: the download dialog, the viewers, the dialogs.
    AttachmentActionsHost {
        actions: root.chat.attachments
    }
    AttachmentMenu {
        id: attachmentMenu
        onCopyChosen: function (id) { root.chat.copyAttachment(id) }
        onSaveAsChosen: function (id) { root.chat.saveAttachmentAs(id) }
    }
}
