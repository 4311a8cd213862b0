import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// The press-to-talk button of the composer's voice mode: hold to record, slide onto the cancel or
// speech-to-text zone of the overlay, release to send, cancel or transcribe. The recording overlay
// covers the window while recording.
Rectangle {
    id: root
    objectName: "voiceInputPad"
    Accessible.role: Accessible.Button
    Accessible.name: voiceState.buttonLabel
    Accessible.description: "按住说话，松开发送"
    property string agentId
    readonly property VoiceInputState voice: voiceState
    readonly property color accent: App.theme.primary

    implicitHeight: 44
    implicitWidth: 200
    radius: 22
    color: voiceState.buttonLook === "cancel" ? Qt.rgba(App.theme.error.r, App.theme.error.g, App.theme.error.b, 0.12)
         : voiceState.buttonLook === "transcribe" ? Qt.rgba(accent.r, accent.g, accent.b, 0.12)
         : (App.theme.isDark ? "#1F2633" : "#F1F3F8")
    border.width: 1
    border.color: voiceState.buttonLook === "cancel" ? App.theme.error
                : voiceState.buttonLook === "transcribe" ? accent
                : (App.theme.isDark ? "#2D3543" : "#E6E8EF")

    VoiceInputState {
        id: voiceState
        agentId: root.agentId
        onVoiceSent: root.voiceSent()
    }

    // A clip was sent: the list goes to its newest end.
    signal voiceSent()

    Label {
        objectName: "voicePadLabel"
        anchors.centerIn: parent
        text: voiceState.buttonLabel
        color: voiceState.buttonLook === "cancel" ? App.theme.error
             : voiceState.buttonLook === "neutral" ? App.theme.onSurface
             : root.accent
        font.pixelSize: 15
        font.weight: Font.Medium
    }

    MouseArea {
        id: press
        objectName: "voicePadArea"
        anchors.fill: parent
        preventStealing: true
        onPressed: voiceState.pressed()
        onPositionChanged: function (mouse) {
            const p = press.mapToItem(null, mouse.x, mouse.y)
            voiceState.moved(p.x, p.y, root.Window.width, root.Window.height)
        }
        onReleased: voiceState.released()
        onCanceled: voiceState.released()
    }

    VoiceRecordingOverlay {
        parent: Overlay.overlay
        anchors.fill: parent
        visible: voiceState.recording
        timeText: voiceState.overlayTime
        stateText: voiceState.overlayStateText
        action: voiceState.recordAction
    }
}
