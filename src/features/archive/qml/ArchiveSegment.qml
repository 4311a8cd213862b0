import QtQuick
import QtQuick.Controls
import LumenVale.Core

// One choice of the direction filter.
AbstractButton {
    id: segment
    Accessible.checkable: true
    Accessible.checked: segment.chosen
    property bool chosen: false
    implicitWidth: Math.max(96, segLabel.implicitWidth + 28)
    implicitHeight: 36
    background: Rectangle {
        radius: 18
        color: segment.chosen ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.16) : "transparent"
        border.width: 1
        border.color: Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.2)
    }
    contentItem: Label {
        id: segLabel
        text: segment.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: segment.chosen ? App.theme.primary : App.theme.onSurface
        font.pixelSize: 14
        font.bold: segment.chosen
    }
}
