import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Agents
import LumenVale.Core
import LumenVale.Search

// One search result: the agent's avatar and name, the time, and the excerpt with the matched
// words highlighted.
ItemDelegate {
    id: row
    required property int index
    required property string agentName
    required property string messageId
    required property string avatarBase64
    required property string timeText
    required property string excerpt
    property bool current: false
    signal chosen(int index)

    objectName: "result_" + messageId
    Accessible.name: row.agentName
    Accessible.description: row.timeText
    width: ListView.view ? ListView.view.width : 0
    height: 72
    padding: 0
    leftPadding: 16
    rightPadding: 16
    highlighted: current
    onClicked: row.chosen(row.index)

    background: Rectangle {
        color: row.highlighted || row.hovered
               ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, App.theme.isDark ? 0.16 : 0.08)
               : "transparent"
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 72 }
            height: 1
            color: App.theme.isDark ? "#30363D" : "#EEF0F3"
        }
    }

    contentItem: RowLayout {
        spacing: 12
        AgentAvatar {
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            size: 40
            name: row.agentName
            avatarBase64: row.avatarBase64
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    objectName: "resultAgent"
                    Layout.fillWidth: true
                    text: row.agentName
                    elide: Text.ElideRight
                    color: App.theme.onSurface
                    font.pixelSize: 15
                    font.bold: true
                }
                Label {
                    objectName: "resultTime"
                    text: row.timeText
                    color: App.theme.secondaryText
                    font.pixelSize: 12
                }
            }
            Label {
                objectName: "resultExcerpt"
                Layout.fillWidth: true
                textFormat: Text.StyledText
                text: row.excerpt
                elide: Text.ElideRight
                maximumLineCount: 1
                color: App.theme.secondaryText
                font.pixelSize: 13
            }
        }
    }
}
