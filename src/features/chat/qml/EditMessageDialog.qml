import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// "编辑消息": the text of one of the user's messages, to be changed. The screen's state decides
// whether the dialog closes.
Dialog {
    id: dialog
    objectName: "editDialog"
    required property ChatScreenState screen
    property string messageId
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 420, 440)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }
    title: "编辑消息"

    function openFor(id) {
        dialog.messageId = id
        field.text = dialog.screen.contentOf(id)
        dialog.open()
        field.forceActiveFocus()
    }

    Connections {
        target: dialog.screen
        function onEditFinished(closeDialog) {
            if (closeDialog)
                dialog.close()
        }
    }

    header: Label {
        text: dialog.title
        padding: 24
        bottomPadding: 8
        color: App.theme.onSurface
        font.pixelSize: 20
        font.bold: true
    }

    ScrollView {
        width: dialog.availableWidth
        height: Math.min(field.implicitHeight, 240)
        TextArea {
            id: field
            objectName: "editField"
            Accessible.name: "输入新内容"
            placeholderText: "输入新内容"
            wrapMode: TextEdit.Wrap
            color: App.theme.onSurface
        }
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        DialogButton {
            objectName: "editSave"
            text: "保存"
            filled: true
            onClicked: if (dialog.screen.submitEdit(dialog.messageId, field.text)) dialog.close()
        }
        DialogButton {
            objectName: "editCancel"
            text: "取消"
            onClicked: dialog.close()
        }
    }
}
