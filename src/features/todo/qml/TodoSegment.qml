import QtQuick
import QtQuick.Controls
import LumenVale.Core
import LumenVale.Todo

// One segment of the status filter.
AbstractButton {
    id: seg
    Accessible.checkable: true
    Accessible.checked: seg.selected
    property bool selected: false
    implicitHeight: 36
    background: Rectangle {
        color: seg.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.18) : App.theme.surface
        border.width: 1
        border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
    }
    contentItem: Label {
        text: seg.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: seg.selected ? App.theme.primary : App.theme.onSurface
        font.bold: seg.selected
    }
}
