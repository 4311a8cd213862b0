import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Agents

// One row of the agent's information card: an icon, a small grey label over a one-line value, and
// the row's buttons at the right (the row's children).
Item {
    id: row
    property string iconName
    property string label
    property string value
    property bool monospace: false
    default property alias actions: actionRow.data

    implicitHeight: 64

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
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
                id: labelText
                text: row.label
                color: App.theme.secondaryText
                font.pixelSize: 12
            }
            Label {
                objectName: row.objectName + "Value"
                Layout.fillWidth: true
                text: row.value
                color: App.theme.onSurface
                font.pixelSize: 15
                font.family: row.monospace ? "monospace" : labelText.font.family
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
            }
        }
        Row {
            id: actionRow
            spacing: 0
        }
    }
}
