import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core

// The server address sheet of the sign-in screen.
Drawer {
    id: sheet
    objectName: "serverSheet"
    property LoginForm form
    // The sheet's main button, which short messages must leave visible.
    readonly property Item mainAction: saveButton
    Overlay.modal: Rectangle { color: App.theme.scrim }
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: body.implicitHeight + 48
    modal: true
    parent: Overlay.overlay

    function openSheet() {
        addressField.text = form.currentServer
        open()
    }

    background: Rectangle {
        color: App.theme.surface
        radius: 24
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }

    Column {
        id: body
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 24
        width: Math.min(sheet.width - 48, 520)
        spacing: 14

        Label {
            text: "服务器设置"
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
        Label {
            objectName: "currentServer"
            width: parent.width
            text: sheet.form ? sheet.form.serverLine : ""
            color: App.theme.secondaryText
            elide: Text.ElideMiddle
            font.pixelSize: 13
        }
        AuthField {
            id: addressField
            objectName: "serverField"
            width: parent.width
            icon: "dns"
            placeholderText: "输入服务器地址"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            onAccepted: saveButton.clicked()
        }
        Label {
            text: "仅支持 HTTPS 协议地址"
            color: App.theme.secondaryText
            font.pixelSize: 12
        }
        Row {
            width: parent.width
            spacing: 12
            DialogButton {
                objectName: "restoreDefaultButton"
                width: (parent.width - parent.spacing) / 3
                height: 52
                text: "恢复默认"
                onClicked: {
                    sheet.form.restoreDefaultServer()
                    sheet.close()
                }
            }
            GradientButton {
                id: saveButton
                objectName: "saveServerButton"
                width: (parent.width - parent.spacing) * 2 / 3
                text: "保存"
                onClicked: {
                    if (sheet.form.saveServer(addressField.text))
                        sheet.close()
                }
            }
        }
    }
}
