import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// "删除会议": asks before a room is deleted; confirmed(roomId) on "删除".
Dialog {
    id: dialog
    property string question
    signal confirmed()

    title: "删除会议"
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
    }

    Label {
        width: dialog.availableWidth
        wrapMode: Text.Wrap
        text: dialog.question
        color: App.theme.onSurface
        font.pixelSize: 15
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        DialogButton {
            objectName: "deleteMeetingConfirm"
            text: "删除"
            filled: true
            background: Rectangle { radius: 20; color: App.theme.error }
            contentItem: Label {
                text: "删除"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: "white"
                font.pixelSize: 14
                font.bold: true
            }
            onClicked: {
                dialog.close()
                dialog.confirmed()
            }
        }
        DialogButton {
            objectName: "deleteMeetingCancel"
            text: "取消"
            onClicked: dialog.close()
        }
    }
}
