pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumenVale.Core
import LumenVale.Meeting

// The participants in a horizontal strip (mobile), upright cards 8 apart.
ListView {
    id: strip
    required property MeetingRoomState roomState
    signal nominateRequested(string agentId, string agentName)

    objectName: "participantStrip"
    implicitHeight: 100
    orientation: ListView.Horizontal
    spacing: 8
    leftMargin: 8
    rightMargin: 8
    clip: true
    model: roomState.participants
    delegate: ParticipantCard {
        height: strip.height
        onNominateRequested: function (id, name) { strip.nominateRequested(id, name) }
    }
}
