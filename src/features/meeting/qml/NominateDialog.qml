pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core

// "点名 {name}": quick prompts, an optional note, "取消" and "点名". nominated(agentId, text) on "点名".
MeetingDialog {
    id: dialog
    property string agentId
    property string agentName
    signal nominated(string agentId, string text)

    objectName: "nominateDialog"
    title: "点名 " + agentName
    preferredWidth: 340

    function openFor(id, name) {
        agentId = id
        agentName = name
        field.text = ""
        open()
        field.forceActiveFocus()
    }
    onClosed: field.focus = false

    Flow {
        width: parent.width
        spacing: 6
        Repeater {
            model: ["请围绕当前议题发表看法", "请补充你的观点", "请总结前面的讨论", "请给出具体建议"]
            delegate: AbstractButton {
                id: chip
                required property string modelData
                required property int index
                objectName: "promptChip" + index
                implicitWidth: chipLabel.implicitWidth + 20
                implicitHeight: 30
                onClicked: field.text = modelData
                background: Rectangle {
                    radius: 15
                    color: Qt.rgba(0.369, 0.435, 1, chip.pressed ? 0.2 : 0.1)
                }
                contentItem: Label {
                    id: chipLabel
                    text: chip.modelData
                    color: "#5E6FFF"
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
    TextArea {
        id: field
        objectName: "nominateField"
        Accessible.name: "附加说明（选填）"
        width: parent.width
        placeholderText: "附加说明（选填）"
        wrapMode: TextEdit.Wrap
        color: App.theme.onSurface
        // One to three lines.
        height: Math.min(Math.max(implicitHeight, 40), 96)
    }

    buttons: [
        DialogButton {
            objectName: "nominateConfirm"
            text: "点名"
            filled: true
            onClicked: {
                const text = field.text
                dialog.close()
                dialog.nominated(dialog.agentId, text)
            }
        },
        DialogButton {
            objectName: "nominateCancel"
            text: "取消"
            onClicked: dialog.close()
        }
    ]
}
