import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Profile

// A row of the settings card: icon, title, optional one-line subtitle, optional text and icon at
// the right; a thin divider above every row but the first.
ItemDelegate {
    id: row
    Accessible.name: row.title
    Accessible.description: row.trailingText !== "" ? row.trailingText : row.subtitle
    property string iconName
    property string title
    property string subtitle
    property string trailingText
    property string trailingIcon: "chevron_right"
    property bool divider: true

    Layout.fillWidth: true
    implicitHeight: 64
    padding: 0
    background: Rectangle {
        color: row.pressed ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.10)
                           : (row.hovered ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.05)
                                          : "transparent")
        Rectangle {
            visible: row.divider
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
            color: App.theme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.title
                color: App.theme.isDark ? "#E6E6E6" : App.theme.onSurface
                font.pixelSize: 15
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
        Label {
            objectName: row.objectName + "Trailing"
            visible: row.trailingText !== ""
            text: row.trailingText
            color: App.theme.isDark ? "#8B949E" : App.theme.secondaryText
            font.pixelSize: 14
        }
        Icon {
            visible: row.trailingIcon !== ""
            name: row.trailingIcon
            size: 20
            color: App.theme.isDark ? "#8B949E" : App.theme.secondaryText
        }
        Item { implicitWidth: 4 }
    }
}
