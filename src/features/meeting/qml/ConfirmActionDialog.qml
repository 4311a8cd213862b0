import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// A question with "取消" and one coloured action; confirmed() after the dialog has closed.
MeetingDialog {
    id: dialog
    property string question
    property string actionText
    property color actionColor: App.theme.error
    signal confirmed()

    preferredWidth: 400

    Label {
        width: parent.width
        wrapMode: Text.Wrap
        text: dialog.question
        color: App.theme.onSurface
        font.pixelSize: 15
    }

    buttons: [
        DialogButton {
            objectName: dialog.objectName + "Confirm"
            text: dialog.actionText
            background: Rectangle { radius: 20; color: dialog.actionColor }
            contentItem: Label {
                text: dialog.actionText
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
        },
        DialogButton {
            objectName: dialog.objectName + "Cancel"
            text: "取消"
            onClicked: dialog.close()
        }
    ]
}
