import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Agents
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// One room on the meeting list: topic, status badge, delete button; the first five participants'
// avatars with "+n", and the creation time. A tap opens the room in place of the list.
Item {
    id: card
    required property int index
    required property string roomId
    required property string topic
    required property string statusText
    required property color statusColor
    required property var avatars
    required property int extraCount
    required property string createdText
    required property string deleteQuestion
    // The list model, to delete through.
    required property var listModel

    objectName: "meetingCard" + index
    implicitHeight: frame.height

    AbstractButton {
        id: frame
        Accessible.name: card.topic
        Accessible.description: card.statusText + "，" + card.createdText
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(card.width - 32, App.theme.readableWidth)
        height: content.implicitHeight + 28
        hoverEnabled: true
        onClicked: App.router.go("/meeting/" + card.roomId)
        background: Rectangle {
            radius: 16
            color: App.theme.surface
            border.width: 1
            border.color: frame.hovered ? App.theme.primary : (App.theme.isDark ? "#30363D" : "#E5E7EB")
        }
        ColumnLayout {
            id: content
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
            spacing: 10
            RowLayout {
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: card.topic
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: App.theme.onSurface
                    font.pixelSize: 16
                    font.bold: true
                }
                Rectangle {
                    objectName: "statusBadge"
                    radius: 10
                    color: Qt.rgba(card.statusColor.r, card.statusColor.g, card.statusColor.b, 0.15)
                    implicitWidth: badge.implicitWidth + 16
                    implicitHeight: badge.implicitHeight + 6
                    Label {
                        id: badge
                        anchors.centerIn: parent
                        text: card.statusText
                        color: App.theme.textTone(card.statusColor, App.theme.isDark)
                        font.pixelSize: 12
                    }
                }
                ToolButton {
                    objectName: "deleteMeetingButton"
                    contentItem: Icon { name: "delete_outline"; color: App.theme.secondaryText; size: 20 }
                    ToolTip.visible: hovered
                    ToolTip.text: "删除会议"
                    Accessible.name: "删除会议"
                    onClicked: confirmDelete.open()
                }
            }
            RowLayout {
                spacing: 4
                Repeater {
                    model: card.avatars
                    delegate: AgentAvatar {
                        required property var modelData
                        size: 28
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        avatarBase64: modelData.avatarBase64
                        name: modelData.name
                    }
                }
                Label {
                    visible: card.extraCount > 0
                    text: "+" + card.extraCount
                    color: App.theme.secondaryText
                }
                Item { Layout.fillWidth: true }
                Label {
                    text: card.createdText
                    color: App.theme.secondaryText
                    font.pixelSize: 12
                }
            }
        }
    }

    DeleteMeetingDialog {
        id: confirmDelete
        objectName: "deleteMeetingDialog"
        question: card.deleteQuestion
        onConfirmed: card.listModel.deleteMeeting(card.roomId)
    }
}
