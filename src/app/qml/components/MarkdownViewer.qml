import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Core

// A whole Markdown text on a page of its own: a bar with a back arrow and the title, and the text,
// scrollable and selectable, with 16 of space around it.
Popup {
    id: root
    objectName: "markdownViewer"
    property string title
    property string markdown
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // Takes the keyboard while open, so that Esc reaches it (and not the field behind).
    focus: true
    background: Rectangle { color: App.theme.background }

    function show(title, markdown) {
        root.title = title
        root.markdown = markdown
        root.open()
    }

    contentItem: Item {
        ToolBar {
            id: bar
            anchors { left: parent.left; right: parent.right; top: parent.top }
            Material.background: App.theme.surface
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                ToolButton {
                    objectName: "markdownViewerBack"
                    Accessible.name: "返回"
                    contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
                    onClicked: root.close()
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.title
                    color: App.theme.onSurface
                    font.pixelSize: 18
                    font.bold: true
                }
            }
        }
        Flickable {
            id: flick
            anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
            contentHeight: text.height + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: text
                objectName: "markdownViewerText"
                x: 16
                y: 16
                width: flick.width - 32
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                textFormat: TextEdit.RichText
                text: root.opened || root.visible ? MarkdownRenderer.html(root.markdown, "page", App.theme.isDark, 15) : ""
                color: App.theme.onSurface
                font.pixelSize: 15
                onLinkActivated: function (link) { Qt.openUrlExternally(link) }
            }
        }
    }
}
