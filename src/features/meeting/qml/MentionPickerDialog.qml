pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// The participants one can mention: picked(agentName) closes the dialog.
MeetingDialog {
    id: dialog
    property var candidates: []
    signal picked(string agentName)

    objectName: "mentionPicker"
    preferredWidth: 280

    function openWith(title, list) {
        dialog.title = title
        candidates = list
        open()
    }

    Repeater {
        model: dialog.candidates
        delegate: ItemDelegate {
            id: entry
            required property var modelData
            required property int index
            objectName: "mentionCandidate" + index
            width: parent ? parent.width : 0
            contentItem: Row {
                spacing: 10
                Icon { name: "alternate_email"; color: "#5E6FFF"; size: 20 }
                Label { text: entry.modelData.agentName; color: App.theme.onSurface; font.pixelSize: 15 }
            }
            onClicked: {
                dialog.close()
                dialog.picked(entry.modelData.agentName)
            }
        }
    }
}
