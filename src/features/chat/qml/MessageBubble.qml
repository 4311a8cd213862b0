import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// One message of the list: the bubble (the user's at the right on the accent gradient, the
// agent's at the left with its avatar), its content by kind, and the line under it (edited, time,
// delivery sign). Every decision (kind, texts, signs) comes from the model's roles; actions go to
// the screen's state.
Item {
    id: root
    required property int index
    required property string messageId
    required property bool isUser
    required property string kind
    required property string content
    required property string displayText
    required property string linkHtml
    required property string linkHtmlDark
    required property string timeText
    required property bool edited
    required property string deliverySign
    required property string fileSizeText
    required property string imageSource
    required property var gridItems
    required property string caption
    required property string fileName
    required property bool attachmentIsImage
    required property string recalledText
    required property string voiceText
    required property var localPath
    required property var mediaUrl
    required property bool truncated
    required property bool firstOfDay
    required property string dayKey

    readonly property MessageListBase list: ListView.view as MessageListBase
    readonly property ChatScreenState screen: list ? list.screen : null
    readonly property real maxBubbleWidth: width * 0.88 - (isUser ? 0 : 36)
    readonly property real maxContentWidth: maxBubbleWidth - 24
    readonly property color textColor: isUser ? "white" : App.theme.onSurface
    readonly property string localFile: localPath ?? ""

    objectName: "message_" + messageId
    Accessible.role: Accessible.ListItem
    Accessible.name: root.isUser ? "我" : (root.list ? root.list.agentName : "")
    Accessible.description: root.timeText + (root.edited ? " 已编辑" : "")
    width: ListView.view ? ListView.view.width : 0
    height: separator.height + (kind === "recalled" ? recalled.height : body.height) + 12

    function showMenu() {
        if (!root.list)
            return
        const box = bubble.mapToItem(null, 0, 0, bubble.width, bubble.height)
        root.list.menuRequested(root.messageId, box)
    }

    // Marked for a moment when a search opened the conversation at this message.
    Rectangle {
        id: flashMark
        anchors.fill: parent
        z: -1
        color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.16)
        opacity: 0
        readonly property bool flashing: root.list !== null && root.list.flashMessageId === root.messageId
        onFlashingChanged: if (flashing) flash.restart()
        SequentialAnimation {
            id: flash
            NumberAnimation { target: flashMark; property: "opacity"; to: 1; duration: 150 }
            PauseAnimation { duration: 900 }
            NumberAnimation { target: flashMark; property: "opacity"; to: 0; duration: 600 }
        }
    }

    // The day above the oldest message of each day.
    DateSeparator {
        id: separator
        visible: root.firstOfDay
        height: visible ? implicitHeight : 0
        day: root.dayKey
    }

    Label {
        id: recalled
        objectName: "recalledLine"
        visible: root.kind === "recalled"
        anchors.top: separator.bottom
        anchors.topMargin: 6
        x: root.isUser ? parent.width - width - 16 : 16
        text: root.recalledText
        font.pixelSize: 12
        font.italic: true
        color: App.theme.secondaryText
    }

    Item {
        id: body
        visible: root.kind !== "recalled"
        anchors.top: separator.bottom
        anchors.topMargin: 6
        x: 12
        width: root.width - 24
        height: Math.max(column.height, avatar.height)

        ChatAvatar {
            id: avatar
            visible: !root.isUser
            anchors.bottom: column.bottom
            anchors.bottomMargin: meta.height + 4
            size: 28
            name: root.list ? root.list.agentName : ""
            imageBase64: root.list ? root.list.avatarBase64 : ""
        }

        Column {
            id: column
            x: root.isUser ? body.width - width : 36
            spacing: 4

            Item {
                id: bubble
                objectName: "bubble"
                // (No conditional anchors: a reused row would keep a width stretched between two.)
                x: root.isUser ? column.width - width : 0
                width: content.width + 24
                height: content.height + 20

                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    visible: root.isUser
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: App.theme.gradientStart }
                        GradientStop { position: 1; color: App.theme.gradientEnd }
                    }
                }
                Rectangle {
                    id: agentFrame
                    anchors.fill: parent
                    radius: 16
                    visible: !root.isUser
                    color: App.theme.isDark ? "#1F2633" : "white"
                    border.width: 1
                    border.color: App.theme.isDark ? "#2D3543" : "#E6E8EF"
                }
                // The corner next to the sender is nearly square.
                Rectangle {
                    width: 16
                    height: 16
                    radius: 4
                    x: root.isUser ? parent.width - width : 0
                    y: parent.height - height
                    color: root.isUser ? App.theme.gradientEnd : agentFrame.color
                    border.width: root.isUser ? 0 : 1
                    border.color: agentFrame.border.color
                }
                Rectangle {
                    // Hides the inner border lines of the square corner.
                    visible: !root.isUser
                    x: 1
                    y: parent.height - 16
                    width: 15
                    height: 15
                    color: agentFrame.color
                }

                Loader {
                    id: content
                    objectName: "bubbleContent_" + root.kind
                    x: 12
                    y: 10
                    onLoaded: root.bindContent(item)
                    sourceComponent: {
                        switch (root.kind) {
                        case "choice": return choiceContent
                        case "grid": return gridContent
                        case "file": return fileContent
                        case "voice": return voiceContent
                        case "markdown": return markdownContent
                        case "image": return imageContent
                        case "recalled": return null
                        default: return textContent
                        }
                    }
                }

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    // An image or a file card opens its own menu on a right click (a long press
                    // still opens the message's).
                    enabled: root.kind !== "image" && root.kind !== "file"
                    onTapped: root.showMenu()
                }
                TapHandler {
                    acceptedButtons: Qt.LeftButton
                    onLongPressed: root.showMenu()
                }
            }

            Row {
                id: meta
                x: root.isUser ? column.width - width : 0
                spacing: 4
                Label {
                    visible: root.edited
                    text: "已编辑"
                    color: App.theme.secondaryText
                    font.pixelSize: 10
                }
                Label {
                    objectName: "timeText"
                    text: root.timeText
                    color: App.theme.secondaryText
                    font.pixelSize: 10
                }
                BusyIndicator {
                    objectName: "pendingSign"
                    visible: root.deliverySign === "pending"
                    running: visible
                    width: 12
                    height: 12
                    padding: 0
                }
                Icon {
                    objectName: "deliverySign"
                    visible: root.deliverySign === "read" || root.deliverySign === "delivered" || root.deliverySign === "clock"
                    name: root.deliverySign === "read" ? "done_all" : (root.deliverySign === "delivered" ? "done" : "schedule")
                    size: 13
                    color: root.deliverySign === "read" ? "#3B82F6" : App.theme.secondaryText
                }
                Icon {
                    objectName: "copyButton"
                    visible: !root.isUser && (root.kind === "text" || root.kind === "markdown" || root.kind === "choice")
                    name: "content_copy"
                    size: 13
                    color: App.theme.secondaryText
                    TapHandler {
                        onTapped: if (root.screen) root.screen.copyMessage(root.messageId, 1000)
                    }
                }
            }
        }
    }

    // The content's component by kind; its values are bound when it is loaded.
    Component { id: textContent; TextContent {} }
    Component { id: markdownContent; MarkdownContent {} }
    Component { id: imageContent; ImageContent {} }
    Component { id: fileContent; FileCard {} }
    Component { id: gridContent; AttachmentGrid {} }
    Component { id: voiceContent; VoiceBubble {} }
    Component { id: choiceContent; ChoiceQuestionCard { card: null } }

    function bindContent(item) {
        switch (root.kind) {
        case "text": {
            const t = item as TextContent
            t.plainText = Qt.binding(function () { return root.displayText })
            t.html = Qt.binding(function () { return App.theme.isDark ? root.linkHtmlDark : root.linkHtml })
            t.maxWidth = Qt.binding(function () { return root.maxContentWidth })
            t.color = Qt.binding(function () { return root.textColor })
            t.linkOpened.connect(function (url) { if (root.screen) root.screen.openLink(url) })
            break
        }
        case "markdown": {
            const m = item as MarkdownContent
            m.markdown = Qt.binding(function () { return root.displayText })
            m.maxWidth = Qt.binding(function () { return root.maxContentWidth })
            m.textColor = Qt.binding(function () { return root.textColor })
            m.surface = Qt.binding(function () { return root.isUser ? "user" : "agent" })
            m.hasAttachment = Qt.binding(function () { return (root.mediaUrl ?? "").length > 0 })
            m.attachmentIsImage = Qt.binding(function () { return root.attachmentIsImage })
            m.imageSource = Qt.binding(function () { return root.imageSource })
            m.fileName = Qt.binding(function () { return root.fileName })
            m.truncated = Qt.binding(function () { return root.truncated })
            m.fullTextRequested.connect(function () { if (root.list) root.list.fullTextRequested(root.messageId) })
            m.linkOpened.connect(function (url) { if (root.screen) root.screen.openLink(url) })
            break
        }
        case "image": {
            const i = item as ImageContent
            i.messageId = Qt.binding(function () { return root.messageId })
            i.caption = Qt.binding(function () { return root.caption })
            i.source = Qt.binding(function () { return root.imageSource })
            i.localPath = Qt.binding(function () { return root.localFile })
            i.textColor = Qt.binding(function () { return root.textColor })
            i.tapped.connect(function () { if (root.screen) root.screen.openAttachment(root.messageId, 0) })
            i.menuRequested.connect(function (x, y) { if (root.list) root.list.attachmentMenuRequested(root.messageId, x, y) })
            break
        }
        case "file": {
            const f = item as FileCard
            f.messageId = Qt.binding(function () { return root.messageId })
            f.title = Qt.binding(function () { return root.content })
            f.sizeText = Qt.binding(function () { return root.fileSizeText })
            f.localPath = Qt.binding(function () { return root.localFile })
            f.textColor = Qt.binding(function () { return root.textColor })
            f.maxWidth = Qt.binding(function () { return root.maxContentWidth })
            f.tapped.connect(function () { if (root.screen) root.screen.openAttachment(root.messageId, 0) })
            f.menuRequested.connect(function (x, y) { if (root.list) root.list.attachmentMenuRequested(root.messageId, x, y) })
            break
        }
        case "grid": {
            const g = item as AttachmentGrid
            g.messageId = Qt.binding(function () { return root.messageId })
            g.text = Qt.binding(function () { return root.caption })
            g.items = Qt.binding(function () { return root.gridItems })
            g.textColor = Qt.binding(function () { return root.textColor })
            g.maxWidth = Qt.binding(function () { return root.maxContentWidth })
            g.itemTapped.connect(function (i) { if (root.screen) root.screen.openAttachment(root.messageId, i) })
            break
        }
        case "voice": {
            const v = item as VoiceBubble
            v.audioUrl = Qt.binding(function () { return root.mediaUrl ?? "" })
            v.content = Qt.binding(function () { return root.content })
            v.isMe = Qt.binding(function () { return root.isUser })
            break
        }
        case "choice": {
            const c = item as ChoiceQuestionCard
            c.card = Qt.binding(function () { return root.screen ? root.screen.choiceCard(root.messageId, false) : null })
            c.maxWidth = Qt.binding(function () { return Math.min(340, root.maxContentWidth) })
            break
        }
        }
    }
}
