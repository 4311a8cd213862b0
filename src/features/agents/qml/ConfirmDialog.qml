import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Agents

// A confirmation: a title, a question, "取消" and the action, which closes the dialog and then
// confirms.
Dialog {
    id: dialog
    property string message
    property string actionText
    property bool destructive: false
    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 420)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }

    header: Label {
        padding: 24
        bottomPadding: 8
        text: dialog.title
        color: App.theme.onSurface
        font.pixelSize: 20
        font.bold: true
        wrapMode: Text.Wrap
    }

    Label {
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        text: dialog.message
        color: App.theme.onSurface
        font.pixelSize: 15
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        DialogButton {
            objectName: dialog.objectName + "Action"
            text: dialog.actionText
            filled: !dialog.destructive
            contentItem: Label {
                text: dialog.actionText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: dialog.destructive ? App.theme.error : App.theme.onPrimary
                font.pixelSize: 14
                font.bold: true
            }
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
        DialogButton {
            objectName: dialog.objectName + "Cancel"
            text: "取消"
            onClicked: dialog.close()
        }
    }
}
