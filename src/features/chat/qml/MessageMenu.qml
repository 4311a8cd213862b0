import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// The pop-up menu of a message: a dark bar of actions above (or below) the bubble; a tap anywhere
// else closes it. Where it opens and what it offers come from the screen's state.
Popup {
    id: root
    objectName: "messageMenu"
    property string messageId
    property bool showSave: false
    property bool showCopy: false
    property bool showEdit: false
    property bool showRecall: false
    signal saveChosen(string messageId)
    signal copyChosen(string messageId)
    signal editChosen(string messageId)
    signal recallChosen(string messageId)

    parent: Overlay.overlay
    modal: false
    dim: false
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 4
    background: Rectangle {
        radius: 12
        color: "#2B2D3A"
    }

    // left, top, save, copy, edit, recall (a map from the screen's state).
    function openFor(id, placement) {
        root.messageId = id
        root.x = placement.left
        root.y = placement.top
        root.showSave = placement.save
        root.showCopy = placement.copy
        root.showEdit = placement.edit
        root.showRecall = placement.recall
        root.open()
    }

    contentItem: Row {
        spacing: 2
        MenuAction {
            objectName: "menuSave"
            visible: root.showSave
            iconName: "download"
            text: "保存"
            onClicked: { const id = root.messageId; root.close(); root.saveChosen(id) }
        }
        MenuAction {
            objectName: "menuCopy"
            visible: root.showCopy
            iconName: "content_copy"
            text: "复制"
            onClicked: { const id = root.messageId; root.close(); root.copyChosen(id) }
        }
        MenuAction {
            objectName: "menuEdit"
            visible: root.showEdit
            iconName: "edit"
            text: "编辑"
            onClicked: { const id = root.messageId; root.close(); root.editChosen(id) }
        }
        MenuAction {
            objectName: "menuRecall"
            visible: root.showRecall
            iconName: "delete"
            text: "撤回"
            tint: "#F87171"
            onClicked: { const id = root.messageId; root.close(); root.recallChosen(id) }
        }
    }
}
