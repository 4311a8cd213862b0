import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core

// The registration screen ("/register").
Screen {
    id: root
    objectName: "registerScreen"
    mainAction: registerButton
    showsMessagesInline: true
    readonly property RegisterForm form: RegisterForm {}

    background: Rectangle {
        color: App.theme.background
    }

    function submit() {
        form.submit(usernameField.text, displayNameField.text, emailField.text, passwordField.text, confirmField.text)
    }

    Component.onCompleted: root.form.opened()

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
                    onClicked: App.router.go("/login")
                }
                Icon {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: 10
                    name: "person_add"
                    size: 52
                    color: "white"
                }
            }

            Item { width: 1; height: 24 }

            Column {
                width: Math.min(parent.width - 48, 420)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 14

                Column {
                    width: parent.width
                    spacing: 6
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "创建账号"
                        color: App.theme.onSurface
                        font.pixelSize: 28
                        font.bold: true
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "填写以下信息开始您的旅程"
                        color: App.theme.secondaryText
                        font.pixelSize: 15
                    }
                }

                Rectangle {
                    objectName: "quotaBanner"
                    width: parent.width
                    height: 44
                    radius: 12
                    visible: root.form.quotaLoaded
                    color: Qt.rgba(root.form.bannerColor.r, root.form.bannerColor.g, root.form.bannerColor.b, 0.1)
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Icon { name: root.form.bannerIcon; color: root.form.bannerColor; size: 20 }
                        Label {
                            objectName: "quotaText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.form.bannerText
                            color: root.form.bannerColor
                            font.pixelSize: 14
                            font.bold: true
                        }
                    }
                }

                AuthField {
                    id: usernameField
                    objectName: "usernameField"
                    width: parent.width
                    icon: "person_outline"
                    placeholderText: "用户名（3-50 个字符）"
                    maximumLength: root.form.usernameMax
                    onAccepted: displayNameField.forceActiveFocus()
                }
                AuthField {
                    id: displayNameField
                    objectName: "displayNameField"
                    width: parent.width
                    icon: "badge"
                    placeholderText: "显示名称"
                    maximumLength: root.form.displayNameMax
                    onAccepted: emailField.forceActiveFocus()
                }
                AuthField {
                    id: emailField
                    objectName: "emailField"
                    width: parent.width
                    icon: "email"
                    placeholderText: "邮箱"
                    inputMethodHints: Qt.ImhEmailCharactersOnly
                    onAccepted: passwordField.forceActiveFocus()
                }
                AuthField {
                    id: passwordField
                    objectName: "passwordField"
                    width: parent.width
                    icon: "lock_outline"
                    placeholderText: "密码（至少 6 个字符）"
                    echoMode: TextInput.Password
                    maximumLength: root.form.passwordMax
                    onTextChanged: root.form.passwordEdited(text)
                    onAccepted: confirmField.forceActiveFocus()
                }

                Row {
                    objectName: "strengthMeter"
                    width: parent.width
                    spacing: 10
                    visible: root.form.strengthVisible
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - strengthLabel.width - parent.spacing
                        height: 4
                        radius: 2
                        color: App.theme.isDark ? "#30363D" : "#E5E7EB"
                        Rectangle {
                            width: parent.width * root.form.strength
                            height: parent.height
                            radius: parent.radius
                            color: root.form.strengthColor
                        }
                    }
                    Label {
                        id: strengthLabel
                        objectName: "strengthLabel"
                        text: root.form.strengthText
                        color: root.form.strengthColor
                        font.pixelSize: 12
                        font.bold: true
                    }
                }

                AuthField {
                    id: confirmField
                    objectName: "confirmField"
                    width: parent.width
                    icon: "lock_outline"
                    placeholderText: "确认密码"
                    echoMode: TextInput.Password
                    maximumLength: root.form.passwordMax
                    onAccepted: root.submit()
                }

                // The page's short messages, in the form's own flow: never over its fields.
                Label {
                    objectName: "formMessage"
                    width: parent.width
                    visible: root.showsMessagesInline && App.messages.visible
                    text: App.messages.text
                    color: App.messages.isError ? App.theme.error : App.theme.onSurface
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 14
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }

                Label {
                    objectName: "errorLine"
                    width: parent.width
                    visible: App.auth.hasError
                    text: App.auth.error
                    color: App.theme.error
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 14
                }

                GradientButton {
                    id: registerButton
                    objectName: "registerButton"
                    width: parent.width
                    text: root.form.buttonText
                    faded: root.form.quotaFull
                    enabled: !root.form.quotaFull && !App.auth.isLoading
                    busy: App.auth.isLoading
                    onClicked: root.submit()
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    Label {
                        text: "已有账号？"
                        color: App.theme.secondaryText
                        font.pixelSize: 14
                    }
                    LinkText {
                        objectName: "loginLink"
                        text: "去登录"
                        font.bold: true
                        onClicked: App.router.go("/login")
                    }
                }
            }
        }
    }
}
