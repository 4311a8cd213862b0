pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Core
import LumenVale.Meeting

// The desktop side panel, 300 wide: "与会者" with the count, and one compact card per participant.
Rectangle {
    id: panel
    required property MeetingRoomState roomState
    property bool actionable: true
    // The waiting view writes the count into the title itself.
    property bool countInTitle: false
    signal nominateRequested(string agentId, string agentName)

    objectName: "participantPanel"
    implicitWidth: 300
    color: App.theme.surface

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 16
            spacing: 6
            Label {
                objectName: "participantPanelTitle"
                text: panel.countInTitle ? "与会者 (" + panel.roomState.participantCount + ")" : "与会者"
                color: App.theme.onSurface
                font.pixelSize: 15
                font.bold: true
            }
            Label {
                visible: !panel.countInTitle
                text: "(" + panel.roomState.participantCount + ")"
                color: App.theme.secondaryText
                font.pixelSize: 13
            }
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            model: panel.roomState.participants
            delegate: ParticipantCard {
                width: ListView.view.width
                compact: true
                actionable: panel.actionable
                onNominateRequested: function (id, name) { panel.nominateRequested(id, name) }
            }
        }
    }
}
