import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// "发起新议题": a topic of one to four lines; submitted(text) on "发起议题".
MeetingDialog {
    id: dialog
    signal submitted(string text)

    objectName: "newTopicDialog"
    title: "发起新议题"
    preferredWidth: 400

    function openFresh() {
        field.text = ""
        open()
        field.forceActiveFocus()
    }
    onClosed: field.focus = false

    TextArea {
        id: field
        objectName: "newTopicField"
        Accessible.name: "议题内容"
        width: parent.width
        placeholderText: "输入议题内容"
        wrapMode: TextEdit.Wrap
        color: App.theme.onSurface
        height: Math.min(Math.max(implicitHeight, 40), 120)
    }

    buttons: [
        DialogButton {
            objectName: "newTopicConfirm"
            text: "发起议题"
            filled: true
            onClicked: {
                const text = field.text
                dialog.close()
                dialog.submitted(text)
            }
        },
        DialogButton {
            objectName: "newTopicCancel"
            text: "取消"
            onClicked: dialog.close()
        }
    ]
}
