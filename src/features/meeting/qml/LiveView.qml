pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Core
import LumenVale.Meeting

// The running meeting. Mobile: header, participant strip, activity bar, speeches, control bar.
// Desktop: header, [activity bar over the speeches | the participants panel], control bar.
ColumnLayout {
    id: view
    required property MeetingRoomState roomState
    readonly property Item sendButton: controlBar.sendButton
    signal nominateRequested(string agentId, string agentName)
    signal deleteRequested(string speechId)
    signal imageRequested(url fileUrl)

    objectName: "liveView"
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
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            ActivityBar {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                roomState: view.roomState
            }
            SpeechList {
                Layout.fillWidth: true
                Layout.fillHeight: true
                roomState: view.roomState
                onDeleteRequested: function (id) { view.deleteRequested(id) }
                onImageRequested: function (fileUrl) { view.imageRequested(fileUrl) }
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
            onNominateRequested: function (id, name) { view.nominateRequested(id, name) }
        }
    }
    MeetingControlBar {
        id: controlBar
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        roomId: view.roomState.roomId
    }
}
