import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core

// Asks for the address to send a new activation e-mail to.
Dialog {
    id: dialog
    objectName: "resendDialog"
    property var form
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 420)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }
    header: Label {
        padding: 24
        bottomPadding: 8
        text: "重新发送激活邮件"
        color: App.theme.onSurface
        font.pixelSize: 20
        font.bold: true
    }

    function openWith(email) {
        emailField.text = email
        open()
    }

    Column {
        width: dialog.availableWidth
        spacing: 16
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: "请输入注册时使用的邮箱地址，我们将重新发送激活邮件。"
            color: App.theme.onSurface
            font.pixelSize: 15
        }
        AuthField {
            id: emailField
            objectName: "resendEmailField"
            width: parent.width
            icon: "email"
            placeholderText: "邮箱地址"
            inputMethodHints: Qt.ImhEmailCharactersOnly
        }
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        DialogButton {
            objectName: "resendSendButton"
            text: "发送"
            filled: true
            onClicked: {
                if (dialog.form.resendActivation(emailField.text))
                    dialog.close()
            }
        }
        DialogButton {
            objectName: "resendCancelButton"
            text: "取消"
            onClicked: dialog.close()
        }
    }
}
