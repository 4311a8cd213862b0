pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Agents
import LumenVale.Core

// One participant: upright (the mobile strip, 72 wide) or a compact row (the desktop side panel),
// with its status; a participant in standby that can be nominated takes a tap and shows "点名".
Item {
    id: card
    required property int index
    required property string agentId
    required property string agentName
    required property string avatarBase64
    required property int status
    required property string statusText
    required property color statusColor
    required property string activityLabel
    required property bool canNominate
    property bool compact: false
    // Whether nominating is offered here at all (the waiting view's side panel offers nothing).
    property bool actionable: true
    signal nominateRequested(string agentId, string agentName)

    readonly property bool busy: status === 2
    readonly property bool notReady: status === 0
    readonly property bool nominable: actionable && canNominate

    objectName: "participantCard_" + agentId
    Accessible.role: card.nominable ? Accessible.Button : Accessible.StaticText
    Accessible.name: card.agentName
    Accessible.description: card.statusText + (card.activityLabel !== "" ? "，" + card.activityLabel : "")
    Accessible.onPressAction: if (card.nominable) card.nominateRequested(card.agentId, card.agentName)
    implicitWidth: compact ? 280 : 72
    implicitHeight: compact ? 48 : 96

    component NominatePill: AbstractButton {
        id: pill
        objectName: "nominateButton_" + card.agentId
        Accessible.name: "点名 " + card.agentName
        implicitWidth: pillLabel.implicitWidth + 16
        implicitHeight: 22
        onClicked: card.nominateRequested(card.agentId, card.agentName)
        background: Rectangle {
            radius: 11
            color: Qt.rgba(0.369, 0.435, 1, pill.pressed ? 0.2 : 0.1)
            border.width: 1
            border.color: Qt.rgba(0.369, 0.435, 1, 0.3)
        }
        contentItem: Label {
            id: pillLabel
            text: "点名"
            color: App.theme.accentText
            font.pixelSize: 11
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    component Avatar: Item {
        id: avatarBox
        property real size: 40
        implicitWidth: size + 8
        implicitHeight: size + 8
        BusyIndicator {
            anchors.fill: parent
            running: card.busy
            visible: running
            padding: 0
            Material.accent: "#F59E0B"
        }
        AgentAvatar {
            anchors.centerIn: parent
            width: avatarBox.size
            height: avatarBox.size
            size: avatarBox.size
            avatarBase64: card.avatarBase64
            name: card.agentName
            opacity: card.notReady && !card.compact ? 0.4 : 1
        }
        Rectangle {
            visible: card.status === 1 && !card.compact
            width: 12
            height: 12
            radius: 6
            color: App.theme.successText
            border.width: 2
            border.color: "white"
            anchors { right: parent.right; bottom: parent.bottom; margins: 4 }
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: card.nominable
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: card.nominateRequested(card.agentId, card.agentName)
    }

    Column {
        visible: !card.compact
        anchors.horizontalCenter: parent.horizontalCenter
        width: 72
        spacing: 2
        Avatar {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 40
        }
        Label {
            objectName: "participantName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.agentName
            color: App.theme.onSurface
            opacity: card.notReady ? 0.4 : 1
            font.pixelSize: 11
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Label {
            objectName: "participantActivity"
            visible: card.busy && card.activityLabel.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: 68
            horizontalAlignment: Text.AlignHCenter
            text: card.activityLabel
            color: App.theme.warningText
            font.pixelSize: 9
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        NominatePill {
            visible: card.nominable
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }

    RowLayout {
        visible: card.compact
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8
        opacity: card.notReady ? 0.5 : 1
        Avatar { size: 32 }
        Label {
            Layout.fillWidth: true
            text: card.agentName
            color: App.theme.onSurface
            font.pixelSize: 14
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Rectangle {
            width: 6
            height: 6
            radius: 3
            color: card.statusColor
        }
        Label {
            objectName: "participantStatus_" + card.agentId
            Layout.maximumWidth: 110
            text: card.statusText
            color: App.theme.textTone(card.statusColor, App.theme.isDark)
            font.pixelSize: 12
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        NominatePill { visible: card.nominable }
    }
}
