import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core

// The sign-in screen ("/login").
Screen {
    id: root
    objectName: "loginScreen"
    mainAction: serverSheet.opened ? serverSheet.mainAction as Item : loginButton as Item
    // Over the server sheet the message is drawn at the bottom of the window, above the sheet.
    showsMessagesInline: !serverSheet.opened
    readonly property LoginForm form: LoginForm {}

    background: Rectangle {
        color: App.theme.background
    }

    function submit() {
        form.submit(usernameField.text, passwordField.text)
    }

    // After the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: root.form.opened()
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            width: parent.width
            spacing: 0

            AuthHeader {
                width: parent.width
                height: 210

                ToolButton {
                    id: serverButton
                    objectName: "serverButton"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 12
                    contentItem: Icon { name: "dns"; color: "white" }
                    ToolTip.visible: hovered
                    ToolTip.text: "服务器设置"
                    Accessible.name: "服务器设置"
                    onClicked: serverSheet.openSheet()
                }

                Rectangle {
                    anchors.centerIn: parent
                    width: 88
                    height: 88
                    radius: 26
                    color: Qt.rgba(1, 1, 1, 0.22)
                    border.color: Qt.rgba(1, 1, 1, 0.45)
                    border.width: 1
                    Icon {
                        anchors.centerIn: parent
                        name: "forum"
                        size: 46
                        color: "white"
                    }
                }
            }

            Item { width: 1; height: 28 }

            Column {
                id: formColumn
                width: Math.min(parent.width - 48, 420)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16

                Column {
                    width: parent.width
                    spacing: 6
                    Label {
                        objectName: "title"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "LumenVale"
                        color: App.theme.onSurface
                        font.pixelSize: 30
                        font.bold: true
                    }
                    Label {
                        objectName: "subtitle"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "智能通讯，触手可达"
                        color: App.theme.secondaryText
                        font.pixelSize: 15
                    }
                }

                Item { width: 1; height: 4 }

                AuthField {
                    id: usernameField
                    objectName: "usernameField"
                    width: parent.width
                    icon: "person_outline"
                    placeholderText: "用户名"
                    onAccepted: passwordField.forceActiveFocus()
                }
                AuthField {
                    id: passwordField
                    objectName: "passwordField"
                    width: parent.width
                    icon: "lock_outline"
                    placeholderText: "密码"
                    echoMode: TextInput.Password
                    onAccepted: root.submit()
                }

                Item {
                    width: parent.width
                    height: forgotLink.implicitHeight
                    LinkText {
                        id: forgotLink
                        objectName: "forgotLink"
                        anchors.right: parent.right
                        text: "忘记密码？"
                        onClicked: App.router.push("/forgot-password")
                    }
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
                    id: loginButton
                    objectName: "loginButton"
                    width: parent.width
                    text: "登录"
                    enabled: !App.auth.isLoading
                    busy: App.auth.isLoading
                    onClicked: root.submit()
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    Label {
                        text: "还没有账号？"
                        color: App.theme.secondaryText
                        font.pixelSize: 14
                    }
                    LinkText {
                        objectName: "registerLink"
                        text: "去注册"
                        font.bold: true
                        onClicked: App.router.go("/register")
                    }
                }

                Item { width: 1; height: 8 }

                Label {
                    objectName: "footer"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: App.footerText
                    color: App.theme.secondaryText
                    font.pixelSize: 11
                }
            }
        }
    }

    ServerSheet {
        id: serverSheet
        form: root.form
    }

    FrozenAccountDialog {
        id: frozenDialog
        onResendRequested: function (email) { resendDialog.openWith(email) }
    }

    ResendActivationDialog {
        id: resendDialog
        form: root.form
    }

    Connections {
        target: root.form
        function onFrozenDialogRequested(email) {
            frozenDialog.email = email
            frozenDialog.open()
        }
    }

    // A newer version found by the silent check at start-up is offered once on this screen; a tap
    // outside puts it off unless the update is mandatory.
    UpdateDialog {
        id: updateDialog
        dismissibleOutside: true
    }
    property bool updateOffered: false
    function offerUpdate() {
        if (root.updateOffered || App.updates.status !== "available")
            return
        root.updateOffered = true
        updateDialog.open()
    }
    Component.onCompleted: offerTimer.start()
    // After the screen is shown, so that the dialog has its window.
    Timer {
        id: offerTimer
        interval: 0
        onTriggered: root.offerUpdate()
    }
    Connections {
        target: App.updates
        function onStateChanged() { root.offerUpdate() }
    }
}
