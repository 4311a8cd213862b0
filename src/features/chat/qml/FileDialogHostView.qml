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
            dialog.title = title
            dialog.nameFilters = nameFilters
            dialog.fileMode = root.saving ? FileDialog.SaveFile : FileDialog.OpenFiles
            if (root.saving) {
                dialog.currentFolder = folder
                dialog.selectedFile = folder.toString() + "/" + encodeURIComponent(suggestedName)
            }
            dialog.open()
        }
        function onDialogWithdrawn(requestId) {
            if (requestId === root.requestId)
                dialog.close()
        }
    }

    FileDialog {
        id: dialog
        onAccepted: root.host.finish(root.requestId, root.saving ? [dialog.selectedFile] : dialog.selectedFiles)
        onRejected: root.host.finish(root.requestId, [])
    }
}
