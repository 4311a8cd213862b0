import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// Laid over an attachment: a dark veil with the progress while it downloads, a small "已下载"
// badge in the corner once it is on disk. Lets every pointer event through.
Item {
    id: root
    required property AttachmentStatus status

    Rectangle {
        objectName: "downloadVeil"
        anchors.fill: parent
        visible: root.status.downloading
        color: Qt.rgba(0, 0, 0, 0.55)
        radius: 8
        Column {
            anchors.centerIn: parent
            spacing: 4
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 32
                running: parent.visible
                Material.accent: "white"
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.status.overlayText
                color: "white"
                font.pixelSize: 11
            }
        }
    }
    Rectangle {
        objectName: "downloadedBadge"
        visible: !root.status.downloading && root.status.downloaded
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        width: badgeRow.implicitWidth + 8
        height: badgeRow.implicitHeight + 4
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.6)
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 2
            Icon { name: "check_circle"; size: 11; color: App.theme.success }
            Label { text: "已下载"; color: "white"; font.pixelSize: 9 }
        }
    }
}
