import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core

// The password reset screen ("/forgot-password"): the form, then the confirmation view.
Screen {
    id: root
    objectName: "forgotPasswordScreen"
    mainAction: sendButton.visible ? sendButton : backButton
    readonly property ForgotPasswordForm form: ForgotPasswordForm {}

    background: Rectangle {
        color: App.theme.background
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            width: parent.width

            AuthHeader {
                width: parent.width
                height: 150
                BackBox {
                    objectName: "backButton"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 20
                    onClicked: App.router.popOr("/login")
                }
                Icon {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: 10
                    name: "lock_reset"
                    size: 52
                    color: "white"
                }
            }

            Item { width: 1; height: 28 }

            Column {
                width: Math.min(parent.width - 48, 420)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16

                Column {
                    width: parent.width
                    spacing: 6
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "忘记密码"
                        color: App.theme.onSurface
                        font.pixelSize: 28
                        font.bold: true
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "输入注册邮箱，我们将发送密码重置链接"
                        color: App.theme.secondaryText
                        font.pixelSize: 15
                    }
                }

                Item { width: 1; height: 4 }

                Column {
                    objectName: "resetForm"
                    width: parent.width
                    spacing: 20
                    visible: !root.form.confirmed
                    AuthField {
                        id: emailField
                        objectName: "emailField"
                        width: parent.width
                        icon: "email"
                        placeholderText: "邮箱地址"
                        inputMethodHints: Qt.ImhEmailCharactersOnly
                        onAccepted: root.form.submit(text)
                    }
                    GradientButton {
                        id: sendButton
                        objectName: "sendButton"
                        width: parent.width
                        text: "发送重置链接"
                        enabled: !root.form.running
                        busy: root.form.running
                        onClicked: root.form.submit(emailField.text)
                    }
                }

                Column {
                    objectName: "resetConfirmation"
                    width: parent.width
                    spacing: 14
                    visible: root.form.confirmed
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "mark_email_read"
                        size: 72
                        color: App.theme.success
                    }
                    Label {
                        objectName: "confirmationText"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "如果该邮箱已注册，重置链接已发送到你的邮箱"
                        color: App.theme.onSurface
                        font.pixelSize: 16
                        font.bold: true
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "请在邮件中点击重置链接完成密码修改"
                        color: App.theme.secondaryText
                        font.pixelSize: 14
                    }
                    Item { width: 1; height: 8 }
                    GradientButton {
                        id: backButton
                        objectName: "backToLoginButton"
                        width: parent.width
                        text: "返回登录"
                        onClicked: App.router.popOr("/login")
                    }
                }
            }
        }
    }
}
