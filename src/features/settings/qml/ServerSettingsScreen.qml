import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Settings

// "服务器设置" ("/settings/server"): the current origin, a field to change it, "保存" and
// "恢复默认".
Screen {
    id: root
    objectName: "serverSettingsScreen"
    readonly property ServerSettingsForm form: ServerSettingsForm {}
    mainAction: saveButton

    background: Rectangle {
        color: App.theme.background
    }

    header: ToolBar {
        Material.background: App.theme.surface
        Material.elevation: 0
        height: 60
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 4
            ToolButton {
                objectName: "backButton"
                Accessible.name: "返回"
                contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
                onClicked: App.router.popOr("/")
            }
            Label {
                Layout.fillWidth: true
                text: "服务器设置"
                color: App.theme.onSurface
                font.pixelSize: 18
                font.bold: true
            }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: content
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            width: Math.min(scroller.width - 32, 640)
            spacing: 12

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: current.implicitHeight + 32
                radius: 16
                color: App.theme.surface
                border.width: 1
                border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
                ColumnLayout {
                    id: current
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                    spacing: 8
                    RowLayout {
                        spacing: 8
                        Icon { name: "dns"; size: 20; color: App.theme.primary }
                        Label {
                            text: "当前服务器地址"
                            color: App.theme.onSurface
                            font.pixelSize: 15
                            font.bold: true
                        }
                    }
                    Label {
                        objectName: "currentOrigin"
                        Layout.fillWidth: true
                        text: root.form.currentOrigin
                        color: App.theme.primary
                        font.family: "monospace"
                        font.pixelSize: 14
                        wrapMode: Text.WrapAnywhere
                        textFormat: Text.PlainText
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "登录状态下修改后，需重新登录以连接新服务器"
                        color: App.theme.secondaryText
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
            }

            Label {
                Layout.topMargin: 12
                text: "自定义服务器地址"
                color: App.theme.onSurface
                font.pixelSize: 15
                font.bold: true
            }
            AuthField {
                id: addressField
                objectName: "serverField"
                Layout.fillWidth: true
                icon: "link"
                placeholderText: "https://hostname:port"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                Component.onCompleted: text = root.form.currentOrigin
                onTextChanged: root.form.text = text
                onAccepted: if (saveButton.enabled) saveButton.clicked()
            }
            Label {
                Layout.fillWidth: true
                text: "仅支持 HTTPS 地址，不支持 HTTP 明文连接"
                color: App.theme.secondaryText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            GradientButton {
                id: saveButton
                objectName: "saveServerButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: "保存"
                enabled: root.form.saveEnabled
                opacity: enabled ? 1 : 0.5
                // Saved: the field shows the origin as stored, so "保存" is off again.
                onClicked: if (root.form.save(addressField.text)) addressField.text = root.form.currentOrigin
            }
            DialogButton {
                objectName: "restoreDefaultButton"
                Layout.alignment: Qt.AlignHCenter
                text: root.form.restoreText
                onClicked: restoreDialog.open()
            }
        }
    }

    Dialog {
        id: restoreDialog
        objectName: "restoreDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 400, 420)
        modal: true
        title: "恢复默认"
        background: DialogFrame {}
        Overlay.modal: Rectangle { color: App.theme.scrim }
        header: Label {
            padding: 24
            bottomPadding: 8
            text: restoreDialog.title
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
        Label {
            width: restoreDialog.availableWidth
            wrapMode: Text.Wrap
            text: root.form.restoreQuestion
            color: App.theme.onSurface
            font.pixelSize: 15
            textFormat: Text.PlainText
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            DialogButton {
                objectName: "restoreConfirm"
                text: "确定"
                filled: true
                onClicked: {
                    restoreDialog.close()
                    addressField.text = root.form.restoreDefault()
                }
            }
            DialogButton {
                objectName: "restoreCancel"
                text: "取消"
                onClicked: restoreDialog.close()
            }
        }
    }
}
