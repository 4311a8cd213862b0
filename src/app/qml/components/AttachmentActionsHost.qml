import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Core

// What the attachment actions show: the download dialog that cannot be dismissed, the image
// viewer, the Markdown and text previews, and the "无法打开文件" dialog. A screen that opens, saves
// or copies attachments holds one and sets `actions`.
Item {
    id: root
    property AttachmentActions actions: null

    Connections {
        target: root.actions
        function onImageViewerRequested(fileUrl) { imageViewer.show(fileUrl) }
        function onTextPreviewRequested(title, text, markdown) {
            if (markdown)
                markdownViewer.show(title, text)
            else
                textViewer.show(title, text)
        }
        function onDialogRequested(title, text) {
            infoDialog.title = title
            infoDialog.text = text
            infoDialog.open()
        }
    }

    ImageViewer {
        id: imageViewer
    }
    MarkdownViewer {
        id: markdownViewer
        onClosed: if (root.actions) root.actions.previewClosed()
    }
    TextViewer {
        id: textViewer
        onClosed: if (root.actions) root.actions.previewClosed()
    }

    Dialog {
        id: progressDialog
        objectName: "downloadProgressDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 360, 360)
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: root.actions !== null && root.actions.progressVisible
        background: DialogFrame {}
        Overlay.modal: Rectangle { color: App.theme.scrim }
        contentItem: Row {
            spacing: 16
            padding: 8
            BusyIndicator {
                width: 36
                height: 36
                running: progressDialog.visible
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                objectName: "downloadProgressText"
                width: progressDialog.availableWidth - 68
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.WrapAnywhere
                text: root.actions ? root.actions.progressText : ""
                color: App.theme.onSurface
                font.pixelSize: 15
            }
        }
    }

    Dialog {
        id: infoDialog
        objectName: "attachmentInfoDialog"
        property string text
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 400, 420)
        modal: true
        background: DialogFrame {}
        Overlay.modal: Rectangle { color: App.theme.scrim }
        header: Label {
            text: infoDialog.title
            padding: 24
            bottomPadding: 8
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
        Label {
            width: infoDialog.availableWidth
            wrapMode: Text.WrapAnywhere
            text: infoDialog.text
            color: App.theme.onSurface
            font.pixelSize: 15
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 16
            DialogButton {
                objectName: "attachmentInfoOk"
                text: "确定"
                onClicked: infoDialog.close()
            }
        }
    }
}
