import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// A single image: its caption above, the picture at most 200 wide and at least 80 high, cut to
// fill; a loading box and a broken-image box; the download overlay on top.
Column {
    id: root
    property string messageId
    property string caption
    property string source
    property string localPath
    property color textColor
    signal tapped()
    // A secondary click, at (x, y) in window coordinates: the attachment's menu.
    signal menuRequested(real x, real y)
    spacing: 6

    Label {
        visible: root.caption.length > 0
        width: Math.min(implicitWidth, 200)
        text: root.caption
        color: root.textColor
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        font.pixelSize: 14
    }

    Item {
        id: frame
        objectName: "bubbleImage"
        Accessible.role: Accessible.Graphic
        Accessible.name: root.caption !== "" ? "图片：" + root.caption : "图片"
        readonly property bool broken: image.status === Image.Error || (root.source.length === 0 && download.failed)
        width: 200
        height: image.status === Image.Ready
                ? Math.max(80, Math.min(300, 200 * image.implicitHeight / Math.max(1, image.implicitWidth)))
                : (broken ? 100 : 150)

        Rectangle {
            anchors.fill: parent
            radius: 8
            visible: image.status !== Image.Ready
            color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
            BusyIndicator {
                anchors.centerIn: parent
                running: !frame.broken && image.status !== Image.Ready
                visible: running
            }
            Icon {
                objectName: "brokenImage"
                anchors.centerIn: parent
                visible: frame.broken
                name: "broken_image"
                size: 32
                color: App.theme.secondaryText
            }
        }
        Image {
            id: image
            anchors.fill: parent
            source: root.source
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: 400
            visible: status === Image.Ready
        }
        AttachmentStatus {
            id: download
            messageId: root.messageId
            index: 0
            localPath: root.localPath
        }
        DownloadOverlay {
            anchors.fill: parent
            status: download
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
}
