import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Core
import LumenVale.Meeting

// The room's topic (two lines at most) with its status badge, the current topic line when there is
// one, and a thin line below.
Rectangle {
    id: header
    required property MeetingRoomState roomState
    objectName: "meetingHeader"
    implicitHeight: column.implicitHeight + 24
    color: App.theme.surface

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12; leftMargin: 16; rightMargin: 16 }
        spacing: 6
        RowLayout {
            spacing: 8
            Label {
                objectName: "meetingTopic"
                Layout.fillWidth: true
                text: header.roomState.topic
                color: App.theme.onSurface
                font.pixelSize: 17
                font.bold: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Rectangle {
                objectName: "meetingStatusBadge"
                Layout.alignment: Qt.AlignTop
                radius: 10
                color: Qt.rgba(header.roomState.statusColor.r, header.roomState.statusColor.g,
                               header.roomState.statusColor.b, 0.15)
                implicitWidth: badge.implicitWidth + 16
                implicitHeight: badge.implicitHeight + 6
                Label {
                    id: badge
                    objectName: "meetingStatusText"
                    anchors.centerIn: parent
                    text: header.roomState.statusText
                    color: App.theme.textTone(header.roomState.statusColor, App.theme.isDark)
                    font.pixelSize: 12
                }
            }
        }
        Label {
            objectName: "meetingTopicLine"
            Layout.fillWidth: true
            visible: text.length > 0
            text: header.roomState.topicLine
            color: App.theme.secondaryText
            font.pixelSize: 13
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: App.theme.isDark ? "#30363D" : "#E5E7EB"
    }
}
