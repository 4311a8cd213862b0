import QtQuick
import QtQuick.Controls
import LumenVale.Core

// A dialog action: a text button, or filled with the accent colour for the main action.
AbstractButton {
    id: control
    property bool filled: false
    implicitHeight: 40
    implicitWidth: Math.max(72, label.implicitWidth + 32)
    hoverEnabled: true

    background: Rectangle {
        radius: 20
        color: control.filled ? App.theme.primary
                              : Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b,
                                        control.pressed ? 0.16 : (control.hovered ? 0.08 : 0))
        opacity: control.filled && control.pressed ? 0.85 : 1
    }
    contentItem: Label {
        id: label
        text: control.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.filled ? App.theme.onPrimary : App.theme.primary
        font.pixelSize: 14
        font.bold: true
    }
}
