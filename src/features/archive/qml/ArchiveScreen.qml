import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Archive

// The archive tab: one row per agent with the number of its archived images and files and the
// time of the newest; a tap opens the agent's archive. Pulling the list down reloads it.
Rectangle {
    id: root
    objectName: "archiveScreen"
    color: App.theme.background

    readonly property ArchiveScreenState overview: ArchiveScreenState {}

    Label {
        id: title
        objectName: "tabTitle"
        anchors { left: parent.left; top: parent.top; leftMargin: 24; topMargin: 16 }
        text: "档案"
        color: App.theme.onSurface
        font.pixelSize: 24
        font.bold: true
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: title.bottom; bottom: parent.bottom; topMargin: 12 }

        BusyIndicator {
            anchors.centerIn: parent
            visible: root.overview.body === "loading"
            running: visible
        }

        Column {
            objectName: "archiveError"
            anchors.centerIn: parent
            visible: root.overview.body === "error"
            spacing: 12
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 48; color: App.theme.error }
            Label {
                objectName: "archiveErrorText"
                width: Math.min(body.width - 48, 420)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                text: root.overview.errorText
                color: App.theme.onSurface
            }
            Button {
                objectName: "archiveRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: "重试"
                onClicked: root.overview.load()
            }
        }

        ArchiveAgentList {
            id: list
            objectName: "archiveAgents"
            anchors.fill: parent
            visible: root.overview.body === "list" || root.overview.body === "empty"
            model: root.overview.rows
            onAgentChosen: (agentId, name) => App.router.push(root.overview.agentArchiveLocation(agentId, name))
            onRefreshRequested: root.overview.load()
        }

        Column {
            objectName: "archiveEmpty"
            anchors.centerIn: parent
            visible: root.overview.body === "empty"
            spacing: 12
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "folder_open"; size: 56; color: App.theme.secondaryText }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: "暂无代理\n创建代理并与它互发图片、文件后\n档案会自动归档在这里"
                color: App.theme.secondaryText
                font.pixelSize: 14
                lineHeight: 1.3
            }
        }
    }
}
