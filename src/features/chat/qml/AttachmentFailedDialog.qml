import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// "附件上传失败": the failure of one attachment, to remove it or try its upload again.
Dialog {
    id: dialog
    objectName: "attachmentFailedDialog"
    property ComposerState composer: null
    property string attachmentId

    function openFor(id) {
        dialog.attachmentId = id
        errorLabel.text = dialog.composer ? dialog.composer.failureText(id) : ""
        dialog.open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 400)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }

    header: Label {
        text: "附件上传失败"
        padding: 24
        bottomPadding: 8
        color: App.theme.onSurface
        font.pixelSize: 20
        font.bold: true
    }
    Label {
        id: errorLabel
        objectName: "attachmentFailedText"
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: App.theme.onSurface
        font.pixelSize: 15
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        DialogButton {
            objectName: "attachmentRetry"
            text: "重试"
            onClicked: {
                dialog.close()
                dialog.composer?.retryAttachment(dialog.attachmentId)
            }
        }
        DialogButton {
            objectName: "attachmentRemove"
            text: "移除"
            onClicked: {
                dialog.close()
                dialog.composer?.removeAttachment(dialog.attachmentId)
            }
        }
    }
}
