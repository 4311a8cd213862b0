import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// The day above the first message of each day: a small grey pill, 16 above and below.
Item {
    id: root
    property string day // "yyyy-MM-dd"
    width: parent ? parent.width : 0
    implicitHeight: pill.height + 32

    Rectangle {
        id: pill
        objectName: "dateSeparator"
        anchors.centerIn: parent
        width: label.implicitWidth + 20
        height: label.implicitHeight + 6
        radius: height / 2
        color: App.theme.isDark ? "#2A2F3A" : "#E5E7EB"
        Label {
            id: label
            objectName: "dateSeparatorLabel"
            anchors.centerIn: parent
            text: ChatRules.separatorLabel(root.day)
            color: App.theme.secondaryText
            font.pixelSize: 11
        }
    }
}
