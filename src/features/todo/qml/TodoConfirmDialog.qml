import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Todo

// A question with a harmless answer and a red one; the red answer closes the dialog and then
// confirms. Closing it any other way counts as no.
Dialog {
    id: dialog
    property string message
    property string cancelText: "取消"
    property string actionText
    signal confirmed()
    // One answer per showing: a second tap while the dialog fades out confirms nothing.
    property bool answered: false
    onAboutToShow: answered = false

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
        objectName: dialog.objectName + "Text"
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        text: dialog.message
        color: App.theme.onSurface
        font.pixelSize: 15
        textFormat: Text.PlainText
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        DialogButton {
            id: action
            objectName: dialog.objectName + "Action"
            text: dialog.actionText
            background: Rectangle {
                radius: 20
                color: Qt.rgba(App.theme.error.r, App.theme.error.g, App.theme.error.b,
                               action.pressed ? 0.16 : (action.hovered ? 0.08 : 0))
            }
            contentItem: Label {
                text: dialog.actionText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: App.theme.error
                font.pixelSize: 14
                font.bold: true
            }
            onClicked: {
                if (dialog.answered)
                    return
                dialog.answered = true
                dialog.close()
                dialog.confirmed()
            }
        }
        DialogButton {
            objectName: dialog.objectName + "Cancel"
            text: dialog.cancelText
            onClicked: dialog.close()
        }
    }
}
