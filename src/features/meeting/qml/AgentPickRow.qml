import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Agents
import LumenVale.Core
import LumenVale.Meeting

// One agent on the create screen: avatar, name, presence and the selection box. Only an online
// agent's selection can change.
AbstractButton {
    id: row
    Accessible.name: row.name
    Accessible.description: row.presenceText
    Accessible.checkable: true
    Accessible.checked: row.selected
    required property int index
    required property string agentId
    required property string name
    required property string avatarBase64
    required property bool isOnline
    required property bool selected
    required property string presenceText
    required property color presenceColor
    signal toggled(string agentId, bool online)

    objectName: "agentPickRow" + index
    implicitHeight: 60
    enabled: isOnline
    onClicked: row.toggled(row.agentId, row.isOnline)
    background: Rectangle { color: row.hovered ? App.theme.surface : "transparent"; radius: 12 }
    contentItem: RowLayout {
        spacing: 12
        AgentAvatar {
            size: 40
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            opacity: row.isOnline ? 1 : 0.4
            avatarBase64: row.avatarBase64
            name: row.name
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.name
                elide: Text.ElideRight
                color: App.theme.onSurface
                opacity: row.isOnline ? 1 : 0.5
                font.bold: true
            }
            RowLayout {
                spacing: 4
                Rectangle { width: 8; height: 8; radius: 4; color: row.presenceColor }
                Label { text: row.presenceText; color: row.presenceColor; font.pixelSize: 12 }
            }
        }
        CheckBox {
            objectName: "agentPickCheck"
            Accessible.name: row.name
            checked: row.selected
            enabled: row.isOnline
            onClicked: row.toggled(row.agentId, row.isOnline)
        }
    }
}
