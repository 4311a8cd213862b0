import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Todo

// One item of the counts bar: an icon, a label and the number in bold.
Item {
    id: item
    property string iconName
    property string label
    property int count
    property color tint
    implicitHeight: 32
    Row {
        anchors.centerIn: parent
        spacing: 6
        Icon { name: item.iconName; size: 18; color: item.tint; anchors.verticalCenter: parent.verticalCenter }
        Label { text: item.label; color: App.theme.secondaryText; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
        Label { objectName: item.objectName + "Value"; text: item.count; color: App.theme.onSurface; font.pixelSize: 15; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
    }
}
