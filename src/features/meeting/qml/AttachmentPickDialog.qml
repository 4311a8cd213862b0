import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// "选择附件": an image or a file.
MeetingDialog {
    id: dialog
    signal imageChosen()
    signal fileChosen()

    objectName: "attachmentDialog"
    title: "选择附件"
    preferredWidth: 300

    ItemDelegate {
        objectName: "pickImage"
        Accessible.name: "选择图片"
        width: parent.width
        contentItem: Row {
            spacing: 12
            Icon { name: "image"; color: "#5E6FFF"; size: 22 }
            Label { text: "选择图片"; color: App.theme.onSurface; font.pixelSize: 15 }
        }
        onClicked: {
            dialog.close()
            dialog.imageChosen()
        }
    }
    ItemDelegate {
        objectName: "pickFile"
        Accessible.name: "选择文件"
        width: parent.width
        contentItem: Row {
            spacing: 12
            Icon { name: "insert_drive_file"; color: "#5E6FFF"; size: 22 }
            Label { text: "选择文件"; color: App.theme.onSurface; font.pixelSize: 15 }
        }
        onClicked: {
            dialog.close()
            dialog.fileChosen()
        }
    }
}
