import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core

// A downloaded text attachment in full: a title bar with the name and a close button, and the text
// (plain or Markdown), selectable and scrollable.
Popup {
    id: popup
    property string title
    property string body
    property bool markdown: false

    objectName: "textPreview"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    background: Rectangle { color: App.theme.background }

    function show(name, text, isMarkdown) {
        title = name
        body = text
        markdown = isMarkdown
        open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    objectName: "textPreviewClose"
                    contentItem: Icon { name: "close"; color: App.theme.onSurface }
                    onClicked: popup.close()
                }
                Label {
                    objectName: "textPreviewTitle"
                    Layout.fillWidth: true
                    text: popup.title
                    color: App.theme.onSurface
                    font.pixelSize: 17
                    font.bold: true
                    elide: Text.ElideMiddle
                }
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                objectName: "textPreviewBody"
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: popup.markdown ? TextEdit.MarkdownText : TextEdit.PlainText
                text: popup.body
                color: App.theme.onSurface
                padding: 16
                background: null
            }
        }
    }
}
