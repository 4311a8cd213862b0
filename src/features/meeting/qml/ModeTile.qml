import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// One meeting mode on the create screen: icon, name and line; the selected tile is outlined in
// the accent colour.
AbstractButton {
    id: tile
    Accessible.name: tile.title
    Accessible.description: tile.line
    Accessible.checkable: true
    Accessible.checked: tile.selected
    property string iconName
    property string title
    property string line
    property bool selected: false

    implicitHeight: 112
    padding: 12
    hoverEnabled: true
    background: Rectangle {
        radius: 14
        color: tile.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, App.theme.isDark ? 0.2 : 0.1)
                             : App.theme.surface
        border.width: tile.selected ? 2 : 1
        border.color: tile.selected ? App.theme.primary : (App.theme.isDark ? "#30363D" : "#E5E7EB")
        Behavior on color { ColorAnimation { duration: 200 } }
        Behavior on border.color { ColorAnimation { duration: 200 } }
    }
    contentItem: ColumnLayout {
        spacing: 6
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: tile.iconName
            size: 28
            color: tile.selected ? App.theme.primary : App.theme.secondaryText
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: tile.title
            color: App.theme.onSurface
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: tile.width - 16
            text: tile.line
            color: App.theme.secondaryText
            font.pixelSize: 12
            elide: Text.ElideRight
        }
    }
}
