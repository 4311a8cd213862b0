import QtQuick
import QtQuick.Controls
import LumenVale.Chat

// The line under the agent's name: the running label, "{name} 正在输入" or the status, with
// animated dots while the agent types. The text, colour and weight come from the screen's state.
Row {
    id: root
    property string text
    property color color
    property bool medium: false
    property bool dots: false
    spacing: 0

    Label {
        objectName: "statusLineText"
        text: root.text
        color: root.color
        font.pixelSize: 12
        font.weight: root.medium ? Font.Medium : Font.Normal
    }
    Label {
        id: dotsLabel
        objectName: "statusLineDots"
        visible: root.dots
        property real phase
        text: ChatRules.typingDots(phase)
        color: root.color
        font.pixelSize: 12
        font.weight: Font.Medium
        NumberAnimation on phase {
            running: root.dots
            from: 0
            to: 1
            duration: 1200
            loops: Animation.Infinite
        }
    }
}
