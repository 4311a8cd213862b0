import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// The strip under the message list while the agent runs a tool: no room at all without one; a
// pulsing line "🔧 {label}..." with one.
Rectangle {
    id: root
    objectName: "toolCallIndicator"
    // "{label}..." from the screen's state; "" when no tool runs.
    property string text
    readonly property bool active: text.length > 0

    implicitHeight: active ? Math.max(glyph.implicitHeight, label.implicitHeight) + 12 : 0
    implicitWidth: active ? glyph.implicitWidth + label.implicitWidth + 38 : 0
    height: implicitHeight
    visible: active
    color: App.theme.isDark ? "#1E2A44" : "#EEEAFE"
    opacity: 0.6 + 0.4 * pulse.value

    QtObject {
        id: pulse
        property real value: 0
    }
    SequentialAnimation {
        running: root.active
        loops: Animation.Infinite
        NumberAnimation { target: pulse; property: "value"; from: 0; to: 1; duration: 1500 }
        NumberAnimation { target: pulse; property: "value"; from: 1; to: 0; duration: 1500 }
    }

    Label {
        id: glyph
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: "🔧"
        font.pixelSize: 14
    }
    Label {
        id: label
        objectName: "toolCallText"
        anchors.left: glyph.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 12
        font.weight: Font.Medium
        color: App.theme.isDark ? "#A5C8FF" : "#3B5BDB"
    }
}
