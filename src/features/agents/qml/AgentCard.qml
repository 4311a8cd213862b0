import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Agents
import LumenVale.Core

// One agent of the list: avatar, name, description, and the unread badge or the presence. A tap
// opens the conversation; a long press (or a right click) opens the agent's page.
AbstractButton {
    id: card
    required property int index
    required property string agentId
    required property string name
    required property string descriptionText
    required property string avatarBase64
    required property string badgeText
    required property bool badgeWide
    required property string statusText
    required property color statusColor
    // The card keeps a readable width on a wide window.
    readonly property real sideMargin: Math.max(16, (width - App.theme.readableWidth) / 2)

    objectName: "agentCard" + index
    Accessible.name: card.name
    Accessible.description: card.badgeText !== "" ? card.badgeText + " 条未读消息" : card.statusText
    implicitHeight: 80
    hoverEnabled: true

    onClicked: App.router.push(App.router.chatLocation(card.agentId, card.name))
    onPressAndHold: App.router.push(App.router.agentLocation(card.agentId))
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: App.router.push(App.router.agentLocation(card.agentId))
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: card.sideMargin
            anchors.rightMargin: card.sideMargin
            radius: 16
            color: App.theme.surface
            border.width: 1
            border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: App.theme.primary
                opacity: card.pressed ? 0.12 : (card.hovered ? 0.05 : 0)
            }
        }
    }

    contentItem: Item {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: card.sideMargin + 14
            anchors.rightMargin: card.sideMargin + 16
            spacing: 14

            AgentAvatar {
                objectName: "cardAvatar"
                size: 48
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                avatarBase64: card.avatarBase64
                name: card.name
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "cardName"
                    Layout.fillWidth: true
                    text: card.name
                    color: App.theme.onSurface
                    font.pixelSize: 16
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
                Label {
                    objectName: "cardDescription"
                    Layout.fillWidth: true
                    text: card.descriptionText
                    color: App.theme.secondaryText
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
            }

            Rectangle {
                objectName: "unreadBadge"
                visible: card.badgeText !== ""
                Layout.preferredHeight: 22
                Layout.preferredWidth: card.badgeWide ? badgeLabel.implicitWidth + 14 : 22
                radius: 11
                // The accent of the light theme in both: white stays readable on it.
                color: App.theme.gradientStart
                Label {
                    id: badgeLabel
                    objectName: "unreadBadgeText"
                    anchors.centerIn: parent
                    text: card.badgeText
                    color: "white"
                    font.pixelSize: 12
                    font.bold: true
                }
            }

            Row {
                objectName: "cardStatus"
                visible: card.badgeText === ""
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: card.statusColor
                }
                Label {
                    objectName: "cardStatusText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.statusText
                    color: App.theme.textTone(card.statusColor, App.theme.isDark)
                    font.pixelSize: 12
                }
            }
        }
    }
}
