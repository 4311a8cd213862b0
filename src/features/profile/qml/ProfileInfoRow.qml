import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Profile

// A row of the user card: an icon, a small grey label and the value.
Item {
    id: row
    property string iconName
    property string label
    property string value

    Layout.fillWidth: true
    implicitHeight: 60

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 14
        Icon {
            name: row.iconName
            size: 22
            color: App.theme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: row.label
                color: App.theme.isDark ? "#8B949E" : App.theme.secondaryText
                font.pixelSize: 12
            }
            Label {
                objectName: row.objectName + "Value"
                Layout.fillWidth: true
                text: row.value
                color: App.theme.isDark ? "#E6E6E6" : App.theme.onSurface
                font.pixelSize: 15
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
            }
        }
    }
}
