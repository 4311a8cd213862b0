import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core

// Shown once after a registration went through; it cannot be dismissed by tapping outside.
Dialog {
    id: dialog
    objectName: "registrationSuccessDialog"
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
        Icon { name: "mark_email_read"; color: App.theme.success; size: 26 }
        Label {
            text: "注册成功"
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Label {
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        text: "激活邮件已发送到你的邮箱，请在 24 小时内完成激活。\n\n如果未收到邮件，请检查垃圾邮件文件夹。"
        color: App.theme.onSurface
        font.pixelSize: 15
    }

    footer: Item {
        implicitHeight: 76
        GradientButton {
            objectName: "registrationSuccessOk"
            anchors.fill: parent
            anchors.margins: 16
            text: "我知道了"
            onClicked: dialog.close()
        }
    }
}
