import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core

// "快捷指令": the quick commands; choosing one closes the dialog and tells which.
Dialog {
    id: dialog
    objectName: "slashCommandDialog"
    signal commandChosen(string command)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 320, 320)
    modal: true
    padding: 8
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }

    header: Label {
        text: "快捷指令"
        padding: 20
        bottomPadding: 4
        color: App.theme.onSurface
        font.pixelSize: 18
        font.bold: true
    }

    component CommandEntry: ItemDelegate {
        id: entry
        property string command
        property string label
        property string subtitle
        property string iconName
        property color tint
        signal chosen(string command)
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 14
            Icon {
                name: entry.iconName
                color: entry.tint
                size: 26
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: entry.label
                    color: App.theme.onSurface
                    font.pixelSize: 15
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    text: entry.subtitle
                    color: App.theme.secondaryText
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }
        onClicked: entry.chosen(entry.command)
    }
    function choose(command) {
        dialog.close()
        dialog.commandChosen(command)
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 0
        CommandEntry {
            objectName: "commandStop"
            command: "/stop"
            label: "/stop  紧急停止"
            subtitle: "停止当前正在进行的生成"
            iconName: "stop_circle"
            tint: "#FF9800"
            onChosen: function (command) { dialog.choose(command) }
        }
        CommandEntry {
            objectName: "commandNew"
            command: "/new"
            label: "/new  新会话"
            subtitle: "清空上下文，开启全新会话"
            iconName: "refresh"
            tint: "#4CAF50"
            onChosen: function (command) { dialog.choose(command) }
        }
    }
}
