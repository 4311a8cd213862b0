import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import "qrc:/app/qml/components"

// The password reset screen ("/forgot-password"): the form, then the confirmation view.
Page {
    id: root
    objectName: "forgotPasswordScreen"
    property var page
    readonly property var form: app.createForgotPasswordForm(root)

    background: Rectangle {
        color: appTheme.background
        Behavior on color { ColorAnimation { duration: appTheme.animationMs } }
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
                    onClicked: appRouter.popOr("/login")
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
                        color: appTheme.onSurface
                        font.pixelSize: 28
                        font.bold: true
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "输入注册邮箱，我们将发送密码重置链接"
                        color: appTheme.secondaryText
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
                        color: appTheme.success
                    }
                    Label {
                        objectName: "confirmationText"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "如果该邮箱已注册，重置链接已发送到你的邮箱"
                        color: appTheme.onSurface
                        font.pixelSize: 16
                        font.bold: true
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "请在邮件中点击重置链接完成密码修改"
                        color: appTheme.secondaryText
                        font.pixelSize: 14
                    }
                    Item { width: 1; height: 8 }
                    GradientButton {
                        objectName: "backToLoginButton"
                        width: parent.width
                        text: "返回登录"
                        onClicked: appRouter.popOr("/login")
                    }
                }
            }
        }
    }
}
