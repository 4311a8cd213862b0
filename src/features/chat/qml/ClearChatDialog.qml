import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// "清除聊天记录": asks before the whole conversation is deleted.
Dialog {
    id: dialog
    objectName: "clearDialog"
    signal confirmed()
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 420)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }

    header: Label {
        text: "清除聊天记录"
        padding: 24
        bottomPadding: 8
        color: App.theme.onSurface
        font.pixelSize: 20
        font.bold: true
    }
    Label {
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        text: "此操作将删除该对话的所有消息，不可恢复。是否继续？"
        color: App.theme.onSurface
        font.pixelSize: 15
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        DialogButton {
            id: clearButton
            objectName: "clearConfirm"
            text: "清除"
            contentItem: Label {
                text: clearButton.text
                color: App.theme.error
                font.pixelSize: 14
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
        DialogButton {
            objectName: "clearCancel"
            text: "取消"
            onClicked: dialog.close()
        }
    }
}
