pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// The content of a bubble by its kind: text (mentions highlighted), Markdown (with the attachment
// card after it), an image, a file card or a voice note.
ColumnLayout {
    id: content
    // The bubble this content belongs to (its roles and its room state).
    required property var tile
    readonly property string kind: tile.contentKind
    objectName: "bubbleContent_" + kind
    spacing: 6

    // Text, and the text above an image or a voice note.
    Label {
        objectName: "speechText"
        visible: content.kind === "text" || ((content.kind === "image" || content.kind === "voice") && content.tile.content.length > 0)
        Layout.fillWidth: true
        Layout.maximumWidth: Math.ceil(implicitWidth) + 1 // no wrap from rounding
        text: content.tile.mentionText.length > 0 ? content.tile.mentionText : content.tile.content
        textFormat: content.tile.mentionText.length > 0 ? Text.RichText : Text.PlainText
        wrapMode: Text.Wrap
        color: "white"
        font.pixelSize: 14
    }

    // Markdown.
    TextEdit {
        objectName: "speechMarkdown"
        id: speechText
        Accessible.role: Accessible.StaticText
        Accessible.name: speechText.length > 0 ? speechText.getText(0, speechText.length) : ""
        visible: content.kind === "markdown"
        Layout.fillWidth: true
        Layout.maximumWidth: Math.ceil(implicitWidth) + 1 // no wrap from rounding
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.RichText
        text: visible ? MarkdownRenderer.html(content.tile.content, content.tile.bubbleKind === "user" ? "meetingUser" : "meetingAgent", App.theme.isDark, 14) : ""
        wrapMode: TextEdit.Wrap
        color: "white"
        selectionColor: "#06D6A0"
        font.pixelSize: 14
        onLinkActivated: function (link) { content.tile.roomState.openLink(link) }
    }

    // An image (also the image attachment after Markdown).
    Item {
        id: imageBox
        readonly property bool wanted: content.kind === "image" || (content.kind === "markdown" && content.tile.hasMedia && content.tile.attachmentIsImage)
        visible: wanted
        Layout.preferredWidth: 200
        Layout.preferredHeight: !content.tile.hasMedia ? noImage.implicitHeight
                                : (picture.status === Image.Ready ? Math.min(280, 200 * picture.implicitHeight / Math.max(1, picture.implicitWidth)) : 120)
        Label {
            id: noImage
            visible: !content.tile.hasMedia
            text: "📷 图片"
            color: "#9CA3AF"
        }
        MeetingImageSource {
            id: source
            speechId: imageBox.wanted ? content.tile.speechId : ""
            url: imageBox.wanted ? content.tile.mediaText : ""
            fileName: content.tile.fileName
        }
        Image {
            id: picture
            objectName: "speechImage"
            visible: content.tile.hasMedia && status === Image.Ready
            anchors.fill: parent
            source: source.source
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: 400
        }
        Rectangle {
            objectName: "imagePlaceholder"
            visible: content.tile.hasMedia && picture.status !== Image.Ready
            anchors.fill: parent
            radius: 8
            color: "#4B5563"
            Icon { anchors.centerIn: parent; name: "broken_image"; color: "#9CA3AF"; size: 32 }
        }
        MouseArea {
            anchors.fill: parent
            enabled: content.tile.hasMedia
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                if (picture.status === Image.Ready)
                    content.tile.imageRequested(source.source)
                else
                    content.tile.roomState.openLink(content.tile.mediaText)
            }
        }
    }

    // A file card, or the file attachment after Markdown.
    AbstractButton {
        id: fileCard
        objectName: "fileCard"
        readonly property bool isFile: content.kind === "file"
        visible: isFile || (content.kind === "markdown" && content.tile.hasMedia && !content.tile.attachmentIsImage)
        enabled: content.tile.hasMedia
        Layout.fillWidth: true
        Layout.minimumWidth: 180
        implicitWidth: fileRow.implicitWidth + 20
        implicitHeight: fileRow.implicitHeight + 16
        onClicked: content.tile.roomState.openAttachment(content.tile.speechId)
        background: Rectangle { radius: 8; color: Qt.rgba(1, 1, 1, 0.08) }
        contentItem: Item {}
        RowLayout {
            id: fileRow
            x: 10
            y: 8
            width: parent.width - 20
            spacing: 8
            Icon { name: "insert_drive_file"; color: "white"; size: 28; Layout.alignment: Qt.AlignTop }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "fileTitle"
                    Layout.fillWidth: true
                    text: fileCard.isFile ? content.tile.fileTitle : content.tile.attachmentName
                    color: "white"
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    maximumLineCount: fileCard.isFile ? 3 : 2
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "fileSize"
                    visible: fileCard.isFile && text.length > 0
                    text: content.tile.sizeText
                    color: "white"
                    opacity: 0.6
                    font.pixelSize: 12
                }
                Rectangle {
                    visible: fileCard.isFile
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.1)
                    implicitWidth: chip.implicitWidth + 16
                    implicitHeight: chip.implicitHeight + 6
                    Row {
                        id: chip
                        anchors.centerIn: parent
                        spacing: 4
                        Icon { name: "description"; color: "white"; size: 14 }
                        Label { text: "点击下载查看"; color: "white"; font.pixelSize: 11 }
                        Icon { name: "open_in_new"; color: "white"; size: 14 }
                    }
                }
            }
            Icon {
                visible: !fileCard.isFile
                name: "open_in_new"
                color: "white"
                size: 18
            }
        }
    }

    // A voice note (no playback here).
    Row {
        objectName: "voiceNote"
        visible: content.kind === "voice"
        spacing: 6
        Icon { name: "mic"; color: "white"; size: 18 }
        Label { text: "语音消息"; color: "white"; font.pixelSize: 14 }
    }
}
