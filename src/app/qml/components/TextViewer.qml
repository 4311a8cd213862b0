import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Core

// A text file's preview on a page of its own: a bar with the file name and a close button, and the
// text as selectable plain text in a scrolling view.
Popup {
    id: root
    objectName: "textViewer"
    property string title
    property string text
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

    function show(title, text) {
        root.title = title
        root.text = text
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
                    objectName: "textViewerClose"
                    Accessible.name: "关闭"
                    contentItem: Icon { name: "close"; color: App.theme.onSurface }
                    onClicked: root.close()
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    width: bar.width - 64
                    elide: Text.ElideMiddle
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
            contentHeight: body.height + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: body
                objectName: "textViewerText"
                Accessible.role: Accessible.StaticText
                Accessible.name: body.length > 0 ? body.getText(0, body.length) : ""
                x: 16
                y: 16
                width: flick.width - 32
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                textFormat: TextEdit.PlainText
                font.family: "monospace"
                text: root.opened || root.visible ? root.text : ""
                color: App.theme.onSurface
                font.pixelSize: 14
            }
        }
    }
}
