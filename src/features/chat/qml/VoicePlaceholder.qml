import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// A voice message until playback comes: a microphone and the clip's length.
Row {
    id: root
    objectName: "voicePlaceholder"
    property string lengthText
    property color textColor
    spacing: 8
    Icon { name: "mic"; size: 20; color: root.textColor }
    Label {
        text: root.lengthText
        color: root.textColor
        font.pixelSize: 14
        anchors.verticalCenter: parent.verticalCenter
    }
    Item { width: 60; height: 1 }
}
