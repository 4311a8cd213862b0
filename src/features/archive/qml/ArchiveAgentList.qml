import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Archive

// The archive overview's rows: the avatar, the name, the count and the newest time, a chevron.
// A tap comes out as agentChosen; pulling past the top asks for a reload.
ListView {
    id: list
    signal agentChosen(string agentId, string name)
    signal refreshRequested()
    clip: true
    reuseItems: true
    boundsBehavior: Flickable.DragOverBounds
    onDragEnded: if (verticalOvershoot < -64) list.refreshRequested()
    ScrollBar.vertical: ScrollBar {}
    delegate: ItemDelegate {
        id: row
        required property string agentId
        required property string name
        required property string line
        required property string avatar
        objectName: "archiveAgent_" + agentId
        // The readable column of the tabs, centred on a wide window.
        width: Math.min(ListView.view.width, App.theme.readableWidth)
        x: (ListView.view.width - width) / 2
        height: 76
        onClicked: (row.ListView.view as ArchiveAgentList).agentChosen(row.agentId, row.name)
        contentItem: Item {
            ArchiveAvatar {
                id: avatarItem
                anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                size: 48
                name: row.name
                imageBase64: row.avatar
            }
            Column {
                anchors { left: avatarItem.right; leftMargin: 16; right: chevron.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                spacing: 4
                Label {
                    width: parent.width
                    text: row.name
                    elide: Text.ElideRight
                    color: App.theme.onSurface
                    font.pixelSize: 16
                    font.weight: Font.Medium
                }
                Label {
                    objectName: "archiveAgentLine"
                    width: parent.width
                    text: row.line
                    elide: Text.ElideRight
                    color: App.theme.secondaryText
                    font.pixelSize: 13
                }
            }
            Icon {
                id: chevron
                anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
                name: "chevron_right"
                color: App.theme.secondaryText
            }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 80 }
            height: 1
            color: App.theme.onSurface
            opacity: 0.08
        }
    }
}
