import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core

// A fixed feature tile of the recording screen: icon, title, text.
Rectangle {
    id: tile
    property string icon
    property string title
    property string text
    radius: 12
    color: App.theme.surface
    border.width: 1
    border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
    implicitHeight: row.implicitHeight + 24
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Icon { name: tile.icon; color: App.theme.primary; size: 26 }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: tile.title; color: App.theme.onSurface; font.bold: true; font.pixelSize: 15 }
            Label {
                Layout.fillWidth: true
                text: tile.text
                wrapMode: Text.Wrap
                color: App.theme.secondaryText
                font.pixelSize: 13
            }
        }
    }
}
