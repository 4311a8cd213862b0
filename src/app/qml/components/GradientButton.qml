import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Core

// The full-width main button: the accent gradient, or grey when faded; a small white ring instead
// of the label while busy.
AbstractButton {
    id: control
    property bool busy: false
    property bool faded: false
    implicitHeight: 52
    implicitWidth: 200
    focusPolicy: Qt.StrongFocus

    background: Rectangle {
        radius: 14
        opacity: control.enabled || control.faded || control.busy ? 1.0 : 0.6
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: control.faded ? "#9CA3AF" : App.theme.gradientStart }
            GradientStop { position: 1; color: control.faded ? "#6B7280" : App.theme.gradientEnd }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: control.pressed ? 0.15 : (control.hovered ? 0.07 : 0)
        }
    }

    contentItem: Item {
        Label {
            objectName: "buttonLabel"
            anchors.centerIn: parent
            visible: !control.busy
            text: control.text
            color: "white"
            opacity: control.faded ? 0.7 : 1.0
            font.pixelSize: 16
            font.bold: true
        }
        BusyIndicator {
            objectName: "buttonBusy"
            anchors.centerIn: parent
            visible: control.busy
            running: control.busy
            width: 28
            height: 28
            Material.accent: "white"
        }
    }
}
