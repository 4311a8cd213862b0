import QtQuick
import QtQuick.Dialogs
import LumenVale.Chat

// Shows the application's file dialog when C++ asks for one (open several files, or save one),
// and answers with what the user chose. The newest view claims the host while it exists.
Item {
    id: root
    objectName: "fileDialogHostView"
    property FileDialogHost host: null
    property int requestId: 0
    property bool saving: false

    Component.onCompleted: if (root.host) root.host.claim(root)
    Component.onDestruction: if (root.host) root.host.release(root)

    Connections {
        target: root.host
        function onDialogRequested(requestId, kind, title, nameFilters, suggestedName, folder) {
            if (!root.host.isCurrent(root))
                return
            root.requestId = requestId
            root.saving = kind === 1
            // One dialog per mode: a dialog keeps the buttons of the mode it was first shown in.
            const dialog = root.saving ? saveDialog : openDialog
            dialog.title = title
            dialog.nameFilters = nameFilters
            if (root.saving) {
                dialog.currentFolder = folder
                dialog.selectedFile = folder.toString() + "/" + encodeURIComponent(suggestedName)
            }
            dialog.open()
        }
        function onDialogWithdrawn(requestId) {
            if (requestId !== root.requestId)
                return
            openDialog.close()
            saveDialog.close()
        }
    }

    FileDialog {
        id: openDialog
        objectName: "openFileDialog"
        fileMode: FileDialog.OpenFiles
        onAccepted: root.host.finish(root.requestId, openDialog.selectedFiles)
        onRejected: root.host.finish(root.requestId, [])
    }
    FileDialog {
        id: saveDialog
        objectName: "saveFileDialog"
        fileMode: FileDialog.SaveFile
        onAccepted: root.host.finish(root.requestId, [saveDialog.selectedFile])
        onRejected: root.host.finish(root.requestId, [])
    }
}
