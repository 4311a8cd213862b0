import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.MeetingRecording

// One stored recording of the library: status chip, title, menu, information line.
AbstractButton {
    id: card
    Accessible.name: card.title
    Accessible.description: card.statusLabel + "，" + card.infoLine
    required property string sessionId
    required property string title
    required property string statusLabel
    required property string statusColor
    required property string infoLine
    required property string sentTo
    required property bool isActive
    required property string target
    required property string deleteText
    signal exportRequested(string id)
    signal deleteRequested(string id, string question)

    hoverEnabled: true
    padding: 14
    implicitHeight: column.implicitHeight + 28
    onClicked: App.router.push(card.target)

    RecStatusColor { id: tone; key: card.statusColor }

    background: Rectangle {
        radius: 14
        color: card.hovered ? Qt.darker(App.theme.surface, App.theme.isDark ? 0.9 : 1.02) : App.theme.surface
        border.width: 1
        border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
    }

    contentItem: ColumnLayout {
        id: column
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon { name: card.isActive ? "mic" : "graphic_eq"; color: tone.value; size: 20 }
            Rectangle {
                radius: 8
                color: Qt.rgba(tone.value.r, tone.value.g, tone.value.b, 0.14)
                implicitWidth: chip.implicitWidth + 14
                implicitHeight: chip.implicitHeight + 6
                Label {
                    id: chip
                    objectName: "cardStatus"
                    anchors.centerIn: parent
                    text: card.statusLabel
                    color: tone.value
                    font.pixelSize: 12
                    font.bold: true
                }
            }
            Label {
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: card.title
                elide: Text.ElideRight
                maximumLineCount: 1
                color: App.theme.onSurface
                font.pixelSize: 16
                font.bold: true
            }
            ToolButton {
                objectName: "cardMenu"
                ToolTip.text: "更多操作"
                Accessible.name: "更多操作"
                ToolTip.visible: hovered
                contentItem: Icon { name: "more_vert"; color: App.theme.secondaryText }
                onClicked: menu.open()
                Menu {
                    id: menu
                    MenuItem {
                        text: "导出录音文件"
                        onTriggered: card.exportRequested(card.sessionId)
                    }
                    MenuItem {
                        objectName: "cardDelete"
                        contentItem: Label { text: "删除录音"; color: App.theme.error; leftPadding: 12 }
                        onTriggered: card.deleteRequested(card.sessionId, card.deleteText)
                    }
                }
            }
        }
        Label {
            objectName: "cardInfo"
            Layout.fillWidth: true
            text: card.infoLine
            color: App.theme.secondaryText
            font.pixelSize: 13
        }
        Label {
            Layout.fillWidth: true
            visible: card.sentTo !== ""
            text: card.sentTo
            color: App.theme.success
            font.pixelSize: 13
        }
    }
}
