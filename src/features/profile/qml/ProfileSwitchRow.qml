import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Profile

// A row of the settings card with a switch at the right; a click anywhere on the row flips it.
ItemDelegate {
    id: row
    Accessible.name: row.title
    Accessible.description: row.subtitle
    property string iconName
    property string title
    property string subtitle
    property bool on: false
    signal switched(bool on)

    Layout.fillWidth: true
    implicitHeight: 64
    padding: 0
    onClicked: row.switched(!row.on)
    background: Rectangle {
        color: row.pressed ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.10)
                           : (row.hovered ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.05)
                                          : "transparent")
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 52 }
            height: 1
            color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
    }
    contentItem: RowLayout {
        spacing: 14
        Item { implicitWidth: 2 }
        Icon {
            name: row.iconName
            size: 22
            color: row.enabled ? App.theme.primary : App.theme.secondaryText
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.title
                color: App.theme.isDark ? "#E6E6E6" : App.theme.onSurface
                opacity: row.enabled ? 1 : 0.6
                font.pixelSize: 15
                elide: Text.ElideRight
            }
            Label {
                objectName: row.objectName + "Subtitle"
                visible: row.subtitle !== ""
                Layout.fillWidth: true
                text: row.subtitle
                color: App.theme.isDark ? "#8B949E" : App.theme.secondaryText
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
            }
        }
        Switch {
            objectName: row.objectName + "Switch"
            Accessible.name: row.title
            checked: row.on
            enabled: row.enabled
            onToggled: row.switched(checked)
        }
    }
}
