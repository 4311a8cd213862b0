import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Agents

// A rounded button with an icon and a label: filled with the accent colour, or outlined in the
// given colour.
AbstractButton {
    id: control
    property string iconName
    property bool filled: false
    property color tint: App.theme.primary
    // Text on the filled button: the dark theme's accent is light.
    readonly property color onTint: App.theme.onPrimary
    implicitHeight: 44
    implicitWidth: row.implicitWidth + 36
    hoverEnabled: true

    background: Rectangle {
        radius: 22
        color: control.filled ? control.tint : "transparent"
        border.width: control.filled ? 0 : 1
        border.color: control.tint
        opacity: control.enabled ? 1 : 0.5
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.filled ? "white" : control.tint
            opacity: control.pressed ? 0.16 : (control.hovered ? 0.08 : 0)
        }
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                visible: control.iconName !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: control.iconName
                size: 20
                color: control.filled ? control.onTint : control.tint
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: control.filled ? control.onTint : control.tint
                font.pixelSize: 15
                font.bold: true
            }
        }
    }
}
