import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// The menu of an image or a file card at the pointer: "复制" and "另存为".
Menu {
    id: root
    objectName: "attachmentMenu"
    property string messageId
    signal copyChosen(string messageId)
    signal saveAsChosen(string messageId)
    parent: Overlay.overlay

    function openAt(id, px, py) {
        root.messageId = id
        root.x = px
        root.y = py
        root.open()
    }

    MenuItem {
        objectName: "attachmentMenuCopy"
        text: "复制"
        onTriggered: root.copyChosen(root.messageId)
    }
    MenuItem {
        objectName: "attachmentMenuSaveAs"
        text: "另存为"
        onTriggered: root.saveAsChosen(root.messageId)
    }
}
