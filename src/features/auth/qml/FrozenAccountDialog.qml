import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core

// The frozen-account dialog; it cannot be dismissed by tapping outside.
Dialog {
    id: dialog
    objectName: "frozenDialog"
    property string email
    signal resendRequested(string email)
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 420)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }
    closePolicy: Popup.NoAutoClose

    header: Row {
        spacing: 10
        padding: 24
        bottomPadding: 8
        Icon { name: "ac_unit"; color: App.theme.error; size: 26 }
        Label {
            text: "账号已冻结"
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Label {
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        text: "您的账号因激活超时已被冻结。\n\n您可以重新发送激活邮件来解冻账号。"
        color: App.theme.onSurface
        font.pixelSize: 15
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        DialogButton {
            objectName: "frozenResendButton"
            text: "重新发送激活邮件"
            filled: true
            onClicked: {
                dialog.close()
                dialog.resendRequested(dialog.email)
            }
        }
        DialogButton {
            objectName: "frozenCloseButton"
            text: "关闭"
            onClicked: dialog.close()
        }
    }
}
