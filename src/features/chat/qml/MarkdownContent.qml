import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// A Markdown message: the rendered text, selectable, and under it the card of its attachment
// when it carries one (an image preview, or the file's name).
Column {
    id: root
    property string markdown
    property real maxWidth: 300
    property color textColor
    // The bubble the text is drawn on: "agent" or "user" (its colours for code, quotes and links).
    property string surface: "agent"
    property bool hasAttachment: false
    property bool attachmentIsImage: false
    property string imageSource
    property string fileName
    // Only the start of a longer text is shown: a link opens the whole of it.
    property bool truncated: false
    signal linkOpened(string url)
    signal fullTextRequested()
    spacing: 8
    width: Math.min(Math.max(edit.implicitWidth, hasAttachment ? 180 : 0), maxWidth)

    TextEdit {
        id: edit
        objectName: "bubbleMarkdown"
        Accessible.role: Accessible.StaticText
        Accessible.name: edit.length > 0 ? edit.getText(0, edit.length) : ""
        width: root.width
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        textFormat: TextEdit.RichText
        text: MarkdownRenderer.html(root.markdown, root.surface, App.theme.isDark, 14)
        color: root.textColor
        font.pixelSize: 14
        selectionColor: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.35)
        onLinkActivated: function (link) { root.linkOpened(link) }
        HoverHandler {
            cursorShape: edit.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
    }

    Label {
        objectName: "markdownMore"
        visible: root.truncated
        text: "查看全文"
        color: App.theme.primary
        font.pixelSize: 13
        font.underline: true
        TapHandler { onTapped: root.fullTextRequested() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    Item {
        visible: root.hasAttachment && root.attachmentIsImage
        width: root.width
        height: visible ? Math.min(180, Math.max(80, preview.implicitHeight)) : 0
        Image {
            id: preview
            anchors.fill: parent
            source: parent.visible ? root.imageSource : ""
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: Image.AlignLeft
            sourceSize.height: 360
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: preview.status !== Image.Ready && preview.status !== Image.Error
            visible: running
        }
        Icon {
            anchors.centerIn: parent
            visible: preview.status === Image.Error
            name: "broken_image"
            color: App.theme.secondaryText
        }
    }

    Rectangle {
        visible: root.hasAttachment && !root.attachmentIsImage
        width: root.width
        height: visible ? fileRow.implicitHeight + 16 : 0
        radius: 8
        color: Qt.rgba(0.5, 0.5, 0.5, 0.12)
        Row {
            id: fileRow
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 8
            spacing: 8
            Icon { name: "insert_drive_file"; size: 22; color: root.textColor }
            Label {
                width: root.width - 76
                text: root.fileName
                color: root.textColor
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 13
                anchors.verticalCenter: parent.verticalCenter
            }
            Icon { name: "open_in_new"; size: 18; color: root.textColor }
        }
    }
}
