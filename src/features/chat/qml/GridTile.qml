import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// One tile of a multi-attachment message, 90 by 90: the picture cut to fill, or a file icon over
// the name; the download overlay on top.
Rectangle {
    id: tile
    objectName: "gridTile"
    // name, isImage, source, localPath, index.
    property var item: ({})
    property string messageId
    property color textColor
    signal tapped(int index)
    width: 90
    height: 90
    radius: 8
    clip: true
    color: Qt.rgba(0.5, 0.5, 0.5, 0.15)

    readonly property bool broken: tileImage.status === Image.Error || ((tile.item.source ?? "").length === 0 && download.failed)
    AttachmentStatus {
        id: download
        messageId: tile.messageId
        index: tile.item.index ?? 0
        localPath: tile.item.localPath ?? ""
    }
    Image {
        id: tileImage
        anchors.fill: parent
        visible: tile.item.isImage && status === Image.Ready
        source: tile.item.isImage ? tile.item.source : ""
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: 180
        sourceSize.height: 180
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: tile.item.isImage && !tile.broken && tileImage.status !== Image.Ready
        running: visible
    }
    Icon {
        anchors.centerIn: parent
        visible: tile.item.isImage && tile.broken
        name: "broken_image"
        color: App.theme.secondaryText
    }
    Column {
        visible: !tile.item.isImage
        anchors.centerIn: parent
        width: parent.width - 8
        spacing: 2
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "insert_drive_file"
            size: 28
            color: tile.textColor
        }
        Label {
            width: parent.width
            text: tile.item.name ?? ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
            color: tile.textColor
            font.pixelSize: 10
        }
    }
    DownloadOverlay {
        anchors.fill: parent
        status: download
    }
    TapHandler {
        onTapped: tile.tapped(tile.item.index ?? 0)
    }
}
