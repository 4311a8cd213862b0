import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// One chosen attachment, 64 by 64: the image's thumbnail or an icon over the short name; a veil
// with the upload's progress while it waits or uploads; a green tick once uploaded; a red border
// and "!" when the upload failed (tapping it asks what to do); a close button to remove it.
Item {
    id: chip
    objectName: "attachmentChip"
    required property string attachmentId
    required property string shortName
    required property bool isImage
    required property string status
    required property real progress
    required property string percentText
    required property string thumbnail

    signal removeClicked(string attachmentId)
    signal failedClicked(string attachmentId)

    // Room for the close button that sits over the top-right corner.
    width: 70
    height: 70

    Rectangle {
        id: box
        x: 0
        y: 6
        width: 64
        height: 64
        radius: 8
        clip: true
        color: App.theme.isDark ? "#242B38" : "#EEF1F6"
        border.width: chip.status === "failed" ? 2 : 1
        border.color: chip.status === "failed" ? App.theme.error : (App.theme.isDark ? "#2D3543" : "#DDE1E8")

        Image {
            id: thumb
            anchors.fill: parent
            anchors.margins: box.border.width
            visible: chip.thumbnail.length > 0 && status === Image.Ready
            source: chip.thumbnail
            sourceSize.width: 128
            sourceSize.height: 128
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 8
            spacing: 2
            // Under the veil only the progress shows.
            visible: !thumb.visible && chip.status !== "waiting" && chip.status !== "uploading"
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: chip.isImage ? "image" : "insert_drive_file"
                size: 22
                color: App.theme.secondaryText
            }
            Label {
                objectName: "chipName"
                width: parent.width
                text: chip.shortName
                textFormat: Text.PlainText
                color: App.theme.onSurface
                font.pixelSize: 9
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
            }
        }
        // The upload in progress (0 while waiting).
        Rectangle {
            objectName: "chipVeil"
            anchors.fill: parent
            visible: chip.status === "waiting" || chip.status === "uploading"
            color: Qt.rgba(0, 0, 0, 0.55)
            Icon {
                anchors.centerIn: parent
                visible: !thumb.visible
                name: chip.isImage ? "image" : "insert_drive_file"
                size: 30
                color: Qt.rgba(1, 1, 1, 0.25)
            }
            Canvas {
                id: ring
                anchors.centerIn: parent
                width: 34
                height: 34
                property real value: chip.progress
                onValueChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 3
                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.3)
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 2)
                    ctx.stroke()
                    ctx.strokeStyle = "white"
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, width / 2 - 2, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * value)
                    ctx.stroke()
                }
            }
            Label {
                objectName: "chipPercent"
                anchors.centerIn: parent
                text: chip.percentText
                color: "white"
                font.pixelSize: 9
            }
        }
        MouseArea {
            anchors.fill: parent
            enabled: chip.status === "failed"
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: chip.failedClicked(chip.attachmentId)
        }
    }
    // Uploaded: a green tick; failed: a red "!".
    Rectangle {
        objectName: "chipBadge"
        visible: chip.status === "uploaded" || chip.status === "failed"
        x: box.x + box.width - width - 3
        y: box.y + box.height - height - 3
        width: 16
        height: 16
        radius: 8
        color: chip.status === "failed" ? App.theme.error : App.theme.success
        Label {
            anchors.centerIn: parent
            text: chip.status === "failed" ? "!" : "✓"
            color: "white"
            font.pixelSize: 10
            font.bold: true
        }
    }
    AbstractButton {
        objectName: "chipRemove"
        Accessible.name: "移除附件"
        x: box.x + box.width - width / 2 - 2
        y: 0
        width: 18
        height: 18
        background: Rectangle {
            radius: 9
            color: "#8A8F99"
        }
        contentItem: Label {
            text: "×"
            color: "white"
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: chip.removeClicked(chip.attachmentId)
    }
}
