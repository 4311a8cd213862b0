import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// A voice message: the round play button (spinner while loading, error icon after a failure; a
// tap then loads again), the seek bar with a small waveform while playing, and the remaining time.
Row {
    id: root
    objectName: "voiceBubble"
    property string audioUrl
    // The message text, "voice:{ms}".
    property string content
    property bool isMe
    readonly property VoiceBubbleState player: voiceState
    readonly property color accent: "#3B82F6"
    readonly property color foreground: isMe ? "white" : accent

    spacing: 8

    component WaveBar: Rectangle {
        width: 2.5
        radius: 1.25
        opacity: 0.3
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    }

    VoiceBubbleState {
        id: voiceState
        audioUrl: root.audioUrl
        content: root.content
    }
    Component.onCompleted: voiceState.show()

    Rectangle {
        objectName: "voicePlayButton"
        Accessible.role: Accessible.Button
        Accessible.name: voiceState.playing ? "暂停语音" : "播放语音"
        Accessible.description: voiceState.remainingText
        Accessible.onPressAction: voiceState.togglePlay()
        width: 36
        height: 36
        radius: 18
        anchors.verticalCenter: parent.verticalCenter
        color: root.isMe ? "white" : root.accent
        BusyIndicator {
            anchors.centerIn: parent
            width: 22
            height: 22
            running: voiceState.busy
            visible: voiceState.busy
        }
        Icon {
            objectName: "voiceIcon"
            anchors.centerIn: parent
            visible: !voiceState.busy
            name: voiceState.icon
            size: 22
            color: root.isMe ? root.accent : "white"
        }
    }

    Item {
        width: 100
        height: 36
        anchors.verticalCenter: parent.verticalCenter

        Row {
            id: wave
            property real value
            anchors.centerIn: parent
            visible: voiceState.playing
            spacing: 4
            NumberAnimation on value {
                from: 0
                to: 1
                duration: 800
                loops: Animation.Infinite
                running: voiceState.playing
            }
            WaveBar { height: voiceState.waveBarHeight(wave.value, 0); color: root.foreground }
            WaveBar { height: voiceState.waveBarHeight(wave.value, 1); color: root.foreground }
            WaveBar { height: voiceState.waveBarHeight(wave.value, 2); color: root.foreground }
            WaveBar { height: voiceState.waveBarHeight(wave.value, 3); color: root.foreground }
            WaveBar { height: voiceState.waveBarHeight(wave.value, 4); color: root.foreground }
        }

        Slider {
            id: seek
            objectName: "voiceSeek"
            Accessible.name: "播放进度"
            anchors.fill: parent
            from: 0
            to: 1
            padding: 0
            onMoved: voiceState.seekTo(seek.value)
            Binding on value {
                value: Math.max(0, Math.min(1, voiceState.progress))
                when: !seek.pressed
            }
            background: Rectangle {
                x: seek.leftPadding
                y: seek.topPadding + seek.availableHeight / 2 - height / 2
                width: seek.availableWidth
                height: 3
                radius: 1.5
                color: root.isMe ? Qt.rgba(1, 1, 1, 0.35) : "#E5E7EB"
                Rectangle {
                    width: seek.visualPosition * parent.width
                    height: parent.height
                    radius: 1.5
                    color: root.foreground
                }
            }
            handle: Rectangle {
                x: seek.leftPadding + seek.visualPosition * (seek.availableWidth - width)
                y: seek.topPadding + seek.availableHeight / 2 - height / 2
                width: 10
                height: 10
                radius: 5
                color: root.foreground
            }
        }
    }

    Label {
        objectName: "voiceRemaining"
        anchors.verticalCenter: parent.verticalCenter
        text: voiceState.remainingText
        color: root.isMe ? "white" : App.theme.secondaryText
        font.pixelSize: 12
    }

    TapHandler {
        onTapped: voiceState.togglePlay()
    }
}
