import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Profile

// "我的", the fifth tab of the shell: the signed-in user, the theme choice, the server settings,
// the notification settings, the about box, the version, the update check and sign-out. While it
// exists, every update that turns up opens the update dialog.
Page {
    id: root
    objectName: "profilePage"
    readonly property ProfileForm form: ProfileForm {}
    readonly property color pageColor: App.theme.isDark ? "#161B22" : App.theme.background
    readonly property color textColor: App.theme.isDark ? "#E6E6E6" : App.theme.onSurface
    readonly property color secondaryColor: App.theme.isDark ? "#8B949E" : App.theme.secondaryText

    background: Rectangle {
        color: root.pageColor
    }

    header: ToolBar {
        Material.background: App.theme.surface
        Material.elevation: 0
        height: 60
        Label {
            anchors.centerIn: parent
            text: "我的"
            color: root.textColor
            font.pixelSize: 18
            font.bold: true
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
    }

    Connections {
        target: App.updates
        function onUpdateAvailable() { updateDialog.open() }
    }
    // The silent check at start-up may find the update before the shell (and this page) exists:
    // then the page shows it as soon as it is built.
    function showPendingUpdate() {
        if (App.updates.status === "available" && !updateDialog.visible)
            updateDialog.open()
    }
    Timer {
        interval: 0
        running: true
        onTriggered: root.showPendingUpdate()
    }

    BusyIndicator {
        objectName: "profileLoading"
        anchors.centerIn: parent
        visible: !root.form.hasUser
        running: visible
    }

    Flickable {
        id: scroller
        objectName: "profileScroll"
        anchors.fill: parent
        visible: root.form.hasUser
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            width: Math.min(scroller.width - 32, App.theme.readableWidth)
            spacing: 16

            Rectangle {
                objectName: "profileAvatar"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 80
                implicitHeight: 80
                radius: 40
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: App.theme.gradientStart }
                    GradientStop { position: 1; color: App.theme.gradientEnd }
                }
                Label {
                    objectName: "profileInitial"
                    anchors.centerIn: parent
                    text: root.form.initial
                    color: "white"
                    font.pixelSize: 32
                    font.bold: true
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 2
                Label {
                    objectName: "profileDisplayName"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: content.width
                    text: root.form.displayName
                    color: root.textColor
                    font.pixelSize: 20
                    font.bold: true
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Label {
                    objectName: "profileUsername"
                    Layout.alignment: Qt.AlignHCenter
                    text: root.form.usernameLine
                    color: root.secondaryColor
                    font.pixelSize: 14
                    textFormat: Text.PlainText
                }
            }

            ProfileCard {
                Layout.fillWidth: true
                ProfileInfoRow { objectName: "rowUsername"; iconName: "person"; label: "用户名"; value: root.form.username }
                ProfileInfoRow { objectName: "rowDisplayName"; iconName: "badge"; label: "显示名称"; value: root.form.displayName }
                ProfileInfoRow { objectName: "rowCreatedAt"; iconName: "schedule"; label: "注册时间"; value: root.form.createdAtText }
            }

            ProfileCard {
                Layout.fillWidth: true
                ProfileSettingRow {
                    objectName: "rowTheme"
                    divider: false
                    iconName: root.form.themeRowIcon
                    title: "主题模式"
                    subtitle: root.form.themeLabel
                    onClicked: themePicker.open()
                }
                ProfileSettingRow {
                    objectName: "rowServer"
                    iconName: "dns"
                    title: "服务器设置"
                    subtitle: root.form.serverOrigin
                    onClicked: App.router.push("/settings/server")
                }
                ProfileSettingRow {
                    objectName: "rowNotifications"
                    iconName: "notifications"
                    title: "通知设置"
                    subtitle: "打开系统设置管理通知权限与桌面角标"
                    trailingIcon: "open_in_new"
                    onClicked: root.form.openNotificationSettings()
                }
                ProfileSwitchRow {
                    objectName: "rowCloseToTray"
                    iconName: "move_to_inbox"
                    title: "关闭窗口时保留在托盘"
                    subtitle: root.form.closeToTraySubtitle
                    enabled: root.form.trayAvailable
                    on: root.form.closeToTray
                    onSwitched: function (on) { root.form.closeToTray = on }
                }
                ProfileSettingRow {
                    objectName: "rowAbout"
                    iconName: "info"
                    title: "关于"
                    onClicked: aboutDialog.open()
                }
                ProfileSettingRow {
                    objectName: "rowVersion"
                    iconName: "tag"
                    title: "版本号"
                    trailingText: root.form.versionText
                    trailingIcon: ""
                    hoverEnabled: false
                }
                ProfileSettingRow {
                    objectName: "rowCheckUpdate"
                    iconName: "system_update"
                    title: "检查更新"
                    subtitle: App.updates.checkRowSubtitle
                    onClicked: App.updates.check()
                }
            }

            Button {
                id: signOutButton
                objectName: "signOutButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                implicitHeight: 52
                flat: true
                background: Rectangle {
                    radius: 14
                    color: signOutButton.pressed ? Qt.rgba(App.theme.error.r, App.theme.error.g, App.theme.error.b, 0.10) : "transparent"
                    border.width: 1
                    border.color: App.theme.error
                }
                contentItem: Row {
                    spacing: 8
                    Item { width: Math.max(0, (signOutButton.availableWidth - logoutIcon.width - logoutText.implicitWidth - 8) / 2); height: 1 }
                    Icon { id: logoutIcon; name: "logout"; size: 20; color: App.theme.error; anchors.verticalCenter: parent.verticalCenter }
                    Label {
                        id: logoutText
                        anchors.verticalCenter: parent.verticalCenter
                        text: "退出登录"
                        color: App.theme.error
                        font.pixelSize: 15
                        font.bold: true
                    }
                }
                onClicked: signOutDialog.open()
            }
        }
    }

    ThemePickerSheet {
        id: themePicker
        form: root.form
    }
    AboutDialog {
        id: aboutDialog
        versionLine: root.form.aboutVersionLine
        shortcuts: root.form.shortcutLines
    }
    ProfileConfirmDialog {
        id: signOutDialog
        objectName: "signOutDialog"
        title: "确认退出"
        message: "确定要退出登录吗？"
        actionText: "退出"
        destructive: true
        onConfirmed: root.form.signOut()
    }
    UpdateDialog {
        id: updateDialog
    }
}
