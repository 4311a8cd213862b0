import QtQuick
import QtQuick.Controls
import LumenVale.Core
import LumenVale.Todo

// An outlined button in a tint colour.
AbstractButton {
    id: control
    property color tint
    implicitHeight: 40
    opacity: enabled ? 1 : 0.5
    background: Rectangle {
        radius: 20
        color: control.pressed ? Qt.rgba(control.tint.r, control.tint.g, control.tint.b, 0.12) : "transparent"
        border.width: 1
        border.color: control.tint
    }
    contentItem: Label {
        text: control.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.tint
        font.bold: true
    }
}
