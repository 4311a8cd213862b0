import QtQuick
import QtQuick.Controls
import LumenVale.Core
import LumenVale.Todo

// A creator chip of the filter row.
AbstractButton {
    id: chip
    Accessible.checkable: true
    Accessible.checked: chip.selected
    property bool selected: false
    implicitHeight: 30
    implicitWidth: label.implicitWidth + 24
    background: Rectangle {
        radius: 15
        color: chip.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.18) : App.theme.surface
        border.width: chip.selected ? 0 : 1
        border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
    }
    contentItem: Label {
        id: label
        text: chip.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: chip.selected ? App.theme.primary : App.theme.onSurface
        font.pixelSize: 13
    }
}
