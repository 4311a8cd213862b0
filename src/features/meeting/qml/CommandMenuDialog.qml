pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core

// "全员指令": "/stop" and "/new"; chosen(command) closes the dialog.
MeetingDialog {
    id: dialog
    signal chosen(string command)

    objectName: "commandMenu"
    title: "全员指令"
    preferredWidth: 320

    Repeater {
        model: [
            { command: "/stop", title: "/stop  紧急停止", subtitle: "停止全体代理正在进行的生成", icon: "stop_circle", color: App.theme.cautionText },
            { command: "/new", title: "/new  新会话", subtitle: "让全体代理清空上下文、开启全新会话", icon: "restart_alt", color: App.theme.successText }
        ]
        delegate: ItemDelegate {
            id: entry
            required property var modelData
            objectName: "command_" + entry.modelData.command.substring(1)
            width: parent ? parent.width : 0
            contentItem: RowLayout {
                spacing: 12
                Icon { name: entry.modelData.icon; color: entry.modelData.color; size: 24 }
                Column {
                    Layout.fillWidth: true
                    Label { text: entry.modelData.title; color: App.theme.onSurface; font.pixelSize: 15; font.bold: true }
                    Label { text: entry.modelData.subtitle; color: App.theme.secondaryText; font.pixelSize: 12 }
                }
            }
            onClicked: {
                dialog.close()
                dialog.chosen(entry.modelData.command)
            }
        }
    }
}
