import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// The question before quitting while a meeting is being recorded: "取消" keeps everything as it
// is; "退出" ends the recording and quits.
Dialog {
    id: dialog
    objectName: "quitConfirmDialog"
    property string message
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
        objectName: "quitConfirmText"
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
            objectName: "quitConfirmAction"
            text: "退出"
            background: Rectangle {
                radius: 20
                color: Qt.rgba(App.theme.error.r, App.theme.error.g, App.theme.error.b,
                               action.pressed ? 0.16 : (action.hovered ? 0.08 : 0))
            }
            contentItem: Label {
                text: action.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: App.theme.error
                font.pixelSize: 14
                font.bold: true
            }
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
        DialogButton {
            objectName: "quitConfirmCancel"
            text: "取消"
            onClicked: dialog.close()
        }
    }
}
