import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Todo

// A small tinted chip with an icon and a text.
Rectangle {
    id: chip
    property string iconName
    property string text
    property color tint
    implicitWidth: row.implicitWidth + 12
    implicitHeight: 22
    radius: 11
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        Icon {
            name: chip.iconName
            size: 13
            color: chip.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: chip.text
            font.pixelSize: 11
            color: chip.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
