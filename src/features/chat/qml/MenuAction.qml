import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// One action of the message menu: an icon over its label.
AbstractButton {
    id: root
    property string iconName
    property color tint: "white"
    implicitWidth: 60
    implicitHeight: 52
    hoverEnabled: true
    background: Rectangle {
        radius: 8
        color: root.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
    }
    contentItem: Column {
        spacing: 2
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.iconName
            size: 20
            color: root.tint
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.text
            color: root.tint
            font.pixelSize: 12
        }
    }
}
