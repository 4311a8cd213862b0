import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Core
import LumenVale.Meeting

// An ended meeting: the header above one scrolling column with the summary card, "发言记录" and every
// speech (no paging); on desktop the column is at most 900 wide.
ColumnLayout {
    id: view
    required property MeetingRoomState roomState
    signal deleteRequested(string speechId)
    signal imageRequested(url fileUrl)

    objectName: "endedView"
    spacing: 0

    MeetingHeader {
        Layout.fillWidth: true
        roomState: view.roomState
    }
    SpeechList {
        Layout.fillHeight: true
        Layout.fillWidth: !view.roomState.desktop
        Layout.preferredWidth: view.roomState.desktop ? Math.min(900, view.width) : -1
        Layout.alignment: Qt.AlignHCenter
        roomState: view.roomState
        paging: false
        onDeleteRequested: function (id) { view.deleteRequested(id) }
        onImageRequested: function (fileUrl) { view.imageRequested(fileUrl) }
        header: Column {
            id: head
            // A component of its own, created by the list: the room through the list.
            readonly property SpeechList owner: ListView.view as SpeechList
            readonly property MeetingRoomState room: owner ? owner.roomState : null
            width: owner ? owner.width : 0
            topPadding: 16
            bottomPadding: 8
            spacing: 12
            Rectangle {
                objectName: "summaryCard"
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width - 32
                height: summary.implicitHeight + 32
                radius: 16
                color: App.theme.surface
                border.width: 1
                border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
                Column {
                    id: summary
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 6
                    Label { text: "会议已结束"; color: App.theme.onSurface; font.pixelSize: 18; font.bold: true }
                    Label { objectName: "summaryTopic"; width: parent.width; wrapMode: Text.Wrap; text: head.room ? head.room.summaryTopic : ""; color: App.theme.onSurface }
                    Label { objectName: "summaryParticipants"; text: head.room ? head.room.summaryParticipants : ""; color: App.theme.secondaryText }
                    Label { objectName: "summarySpeeches"; text: head.room ? head.room.summarySpeeches : ""; color: App.theme.secondaryText }
                    Label { objectName: "summaryDuration"; text: head.room ? head.room.summaryDuration : ""; color: App.theme.secondaryText }
                }
            }
            Label {
                x: 16
                text: "发言记录"
                color: App.theme.onSurface
                font.pixelSize: 16
                font.bold: true
            }
        }
    }
}
