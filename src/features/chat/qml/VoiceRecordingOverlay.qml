import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// Shown over the whole window while press-to-talk records: the time, what a release does, and
// the two zones (cancel at the left, speech to text at the right) centred where the pointer test
// looks for them, at 35 % and 65 % of the width and 72 % of the height.
Rectangle {
    id: root
    objectName: "voiceRecordingOverlay"
    property string timeText: "00:00"
    property string stateText
    // 0 none, 1 cancel, 2 transcribe.
    property int action: 0
    readonly property color cancelColor: "#EF4444"
    readonly property color transcribeColor: "#3B82F6"

    color: Qt.rgba(0, 0, 0, 0.85)
    enabled: false // the pointer stays with the press-to-talk button

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.22
        spacing: 12
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "mic"
            size: 72
            color: "white"
        }
        Label {
            objectName: "overlayTime"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.timeText
            color: "white"
            font.pixelSize: 40
            font.weight: Font.Light
        }
        Label {
            objectName: "overlayState"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.stateText
            color: root.action === 1 ? root.cancelColor : "white"
            font.pixelSize: 16
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "上滑取消，右滑转文字"
            color: Qt.rgba(1, 1, 1, 0.6)
            font.pixelSize: 13
        }
    }

    component Zone: Column {
        id: zone
        property bool active
        property color tint
        property string icon
        property string label
        spacing: 6
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: zone.active ? 72 : 60
            height: width
            radius: width / 2
            color: zone.active ? zone.tint : Qt.rgba(1, 1, 1, 0.12)
            border.width: zone.active ? 0 : 1.5
            border.color: "white"
            Behavior on width { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
            Icon {
                anchors.centerIn: parent
                name: zone.icon
                size: 28
                color: zone.active ? "white" : zone.tint
            }
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: zone.label
            color: "white"
            font.pixelSize: 13
        }
    }

    Zone {
        objectName: "cancelZone"
        x: root.width * 0.35 - width / 2
        y: root.height * 0.72 - 36
        active: root.action === 1
        tint: root.cancelColor
        icon: "close"
        label: "取消"
    }
    Zone {
        objectName: "transcribeZone"
        x: root.width * 0.65 - width / 2
        y: root.height * 0.72 - 36
        active: root.action === 2
        tint: root.transcribeColor
        icon: "translate"
        label: "转文字"
    }
}
