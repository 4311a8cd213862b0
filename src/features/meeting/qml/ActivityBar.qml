pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Core
import LumenVale.Meeting

// Who is working on what: a small spinner and "{name} {label}" per busy participant, wrapping;
// takes no space when nobody is busy.
Rectangle {
    id: bar
    required property MeetingRoomState roomState
    objectName: "activityBar"
    visible: roomState.activityEntries.length > 0
    implicitHeight: visible ? flow.implicitHeight + 12 : 0
    color: Qt.rgba(0.961, 0.62, 0.043, 0.1)

    Flow {
        id: flow
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 6; leftMargin: 12; rightMargin: 12 }
        spacing: 12
        // One entry per participant row: an activity changes one row, nothing is made again.
        Repeater {
            model: bar.roomState.participants
            delegate: Row {
                id: entry
                required property string activityText
                visible: activityText.length > 0
                spacing: 4
                BusyIndicator {
                    width: 14
                    height: 14
                    padding: 0
                    running: entry.visible
                    Material.accent: "#F59E0B"
                }
                Label {
                    text: entry.activityText
                    color: App.theme.warningText
                    font.pixelSize: 12
                }
            }
        }
    }
}
