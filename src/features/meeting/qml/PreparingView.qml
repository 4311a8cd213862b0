pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Core
import LumenVale.Meeting

// While the room prepares: the header, the participants (strip on mobile, a side panel without
// actions on desktop) and the progress of the role collection.
ColumnLayout {
    id: view
    required property MeetingRoomState roomState
    signal nominateRequested(string agentId, string agentName)

    objectName: "preparingView"
    spacing: 0

    MeetingHeader {
        Layout.fillWidth: true
        roomState: view.roomState
    }
    ParticipantStrip {
        visible: !view.roomState.desktop
        Layout.fillWidth: true
        Layout.preferredHeight: 100
        roomState: view.roomState
        onNominateRequested: function (id, name) { view.nominateRequested(id, name) }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 0
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                objectName: "preparingProgress"
                anchors.centerIn: parent
                spacing: 10
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: true }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "正在收集角色信息..."
                    color: App.theme.onSurface
                    font.pixelSize: 15
                }
                Label {
                    objectName: "readyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.roomState.readyText
                    color: App.theme.secondaryText
                }
                Label {
                    objectName: "busyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: text.length > 0
                    text: view.roomState.busyText
                    color: "#F59E0B"
                }
            }
        }
        Rectangle {
            visible: view.roomState.desktop
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
        ParticipantPanel {
            visible: view.roomState.desktop
            Layout.fillHeight: true
            Layout.preferredWidth: 300
            roomState: view.roomState
            actionable: false
            countInTitle: true
        }
    }
}
