import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// A file message: its name, its size, and the card that follows the download registry
// (progress, "已下载", or "点击下载查看").
Column {
    id: root
    property string messageId
    property string title
    property string sizeText
    property string localPath
    property color textColor
    property real maxWidth: 260
    signal tapped()
    // A secondary click, at (x, y) in window coordinates: the attachment's menu.
    signal menuRequested(real x, real y)
    spacing: 4
    width: Math.min(maxWidth, 240)

    readonly property AttachmentStatus status: AttachmentStatus {
        messageId: root.messageId
        index: 0
        localPath: root.localPath
    }

    Label {
        objectName: "fileTitle"
        width: parent.width
        text: root.title
        color: root.textColor
        font.pixelSize: 14
        font.weight: Font.Medium
        wrapMode: Text.WrapAnywhere
        maximumLineCount: 3
        elide: Text.ElideRight
    }
    Label {
        visible: root.sizeText.length > 0
        text: root.sizeText
        color: root.textColor
        opacity: 0.7
        font.pixelSize: 12
    }
    Rectangle {
        objectName: "fileCard"
        Accessible.role: Accessible.Button
        Accessible.name: "文件：" + root.title
        Accessible.description: root.sizeText
        Accessible.onPressAction: root.tapped()
        width: parent.width
        height: 40
        radius: 8
        color: Qt.rgba(0.5, 0.5, 0.5, 0.14)
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator {
                    anchors.fill: parent
                    visible: root.status.downloading
                    running: visible
                    padding: 0
                }
                Icon {
                    anchors.centerIn: parent
                    visible: !root.status.downloading
                    name: root.status.downloaded ? "check_circle" : "insert_drive_file"
                    size: 20
                    color: root.status.downloaded ? App.theme.success : root.textColor
                }
            }
            Label {
                objectName: "fileCardText"
                text: root.status.cardText
                color: root.textColor
                font.pixelSize: 12
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Icon {
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: root.status.downloaded ? "open_in_new" : "download"
            size: 18
            color: root.textColor
        }
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: root.tapped()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: function (eventPoint) {
            root.menuRequested(eventPoint.scenePosition.x, eventPoint.scenePosition.y)
        }
    }
}
