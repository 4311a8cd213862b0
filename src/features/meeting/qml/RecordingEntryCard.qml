import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// The entry to the meeting recordings, first on the meeting list: red while the
// recorder records or is paused, blue otherwise. The card opens the recording screen; the icon
// button the recording library.
AbstractButton {
    id: card
    Accessible.name: card.isRecording ? "录音进行中" : "会议录音"
    readonly property bool isRecording: App.recorder.active
    implicitHeight: 76
    hoverEnabled: true
    onClicked: App.router.push("/recordings/record")
    background: Rectangle {
        radius: 16
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: card.isRecording ? "#E53935" : "#1E88E5" }
            GradientStop { position: 1; color: card.isRecording ? "#B71C1C" : "#3949AB" }
        }
        opacity: card.pressed ? 0.85 : 1
    }
    contentItem: RowLayout {
        spacing: 12
        Item { Layout.preferredWidth: 4 }
        Icon { name: card.isRecording ? "mic" : "mic_none"; color: "white"; size: 30 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "recordingEntryTitle"
                Layout.fillWidth: true
                text: card.isRecording ? "录音进行中" : "会议录音"
                color: "white"
                font.pixelSize: 16
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: card.isRecording ? "点击回到录音页查看状态" : "真人开会一键录音，结束后交给代理整理纪要与待办"
                color: "#E3F2FD"
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        ToolButton {
            objectName: "recordingLibraryButton"
            ToolTip.text: "录音库"
            Accessible.name: "录音库"
            ToolTip.visible: hovered
            contentItem: Icon { name: "library_music"; color: "white" }
            onClicked: App.router.push("/recordings")
        }
        Item { Layout.preferredWidth: 4 }
    }
}
