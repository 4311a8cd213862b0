import QtQuick
import QtQuick.Layouts
import LumenVale.Core
import LumenVale.Profile

// A rounded card of the profile screen; its rows are stacked in a column.
Rectangle {
    id: card
    default property alias rows: column.data
    implicitHeight: column.implicitHeight + 8
    radius: 16
    color: App.theme.surface
    border.width: 1
    border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 4 }
        spacing: 0
    }
}
