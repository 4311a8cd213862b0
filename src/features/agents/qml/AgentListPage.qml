import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Agents
import LumenVale.Components
import LumenVale.Core

// The agent list, the first tab of the shell: the user's agents as cards with their unread
// counts and presence, a pull-down (or the refresh action, or F5) to reload, and the add button
// that opens the pairing dialog.
Page {
    id: root
    objectName: "agentListPage"
    readonly property AgentListModel agents: AgentListModel {}
    // The floating add button: short messages must leave it visible.
    readonly property Item mainAction: addButton
    // How far the list must be pulled down to reload.
    readonly property real pullDistance: 72

    background: Rectangle {
        color: App.theme.background
    }

    // After the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: root.agents.refresh()
    }

    Shortcut {
        sequence: "F5"
        enabled: root.visible
        onActivated: root.agents.refresh()
    }

    header: ToolBar {
        Material.background: App.theme.surface
        Material.elevation: 0
        height: 60
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 8
            spacing: 4
            Label {
                objectName: "agentListTitle"
                Layout.fillWidth: true
                text: "我的 Agent"
                color: App.theme.onSurface
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "searchButton"
                contentItem: Icon { name: "search"; color: App.theme.onSurface }
                ToolTip.visible: hovered
                ToolTip.text: "搜索聊天记录"
                Accessible.name: "搜索聊天记录"
                onClicked: App.router.push(App.router.searchLocation(""))
            }
            ToolButton {
                objectName: "refreshButton"
                contentItem: Icon { name: "refresh"; color: App.theme.onSurface }
                ToolTip.visible: hovered
                ToolTip.text: "刷新"
                Accessible.name: "刷新"
                onClicked: root.agents.refresh()
            }
            ToolButton {
                objectName: "meetingsButton"
                contentItem: Icon { name: "groups"; color: App.theme.onSurface }
                ToolTip.visible: hovered
                ToolTip.text: "会议室"
                Accessible.name: "会议室"
                onClicked: App.router.push("/meetings")
            }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
    }

    BusyIndicator {
        objectName: "agentListLoading"
        anchors.centerIn: parent
        visible: root.agents.status === AgentListModel.Loading
        running: visible
    }

    Column {
        objectName: "agentListError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12
        visible: root.agents.status === AgentListModel.Error
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "error_outline"
            size: 56
            color: App.theme.error
        }
        Label {
            objectName: "agentListErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideRight
            text: root.agents.errorText
            color: App.theme.onSurface
            font.pixelSize: 15
        }
        PillButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "重试"
            iconName: "refresh"
            onClicked: root.agents.refresh()
        }
    }

    Column {
        objectName: "agentListEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 10
        visible: root.agents.status === AgentListModel.Empty
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "smart_toy"
            size: 72
            color: App.theme.secondaryText
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "还没有 Agent"
            color: App.theme.onSurface
            font.pixelSize: 18
            font.bold: true
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "点击右下角按钮添加设备"
            color: App.theme.secondaryText
            font.pixelSize: 14
        }
        Item { width: 1; height: 6 }
        PillButton {
            objectName: "emptyAddButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "添加设备"
            iconName: "add_link"
            filled: true
            onClicked: pairing.openPairing()
        }
    }

    ListView {
        id: list
        objectName: "agentList"
        anchors.fill: parent
        visible: root.agents.status === AgentListModel.List
        model: root.agents
        spacing: 10
        topMargin: 12
        bottomMargin: 96
        reuseItems: true
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}
        delegate: AgentCard {
            width: ListView.view.width
        }
        onDragEnded: {
            if (-verticalOvershoot >= root.pullDistance)
                root.agents.refresh()
        }
    }

    // The pull-down hint: shows while the list is pulled and turns with the distance.
    Icon {
        objectName: "pullIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.min(-list.verticalOvershoot, root.pullDistance) / 2
        visible: list.visible && list.verticalOvershoot < 0
        name: "refresh"
        size: 28
        color: App.theme.primary
        opacity: Math.min(1, -list.verticalOvershoot / root.pullDistance)
        rotation: Math.min(-list.verticalOvershoot, root.pullDistance) / root.pullDistance * 270
    }

    AbstractButton {
        id: addButton
        objectName: "addAgentButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: 56
        height: 56
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: "添加设备"
        Accessible.name: "添加设备"
        onClicked: pairing.openPairing()
        background: Rectangle {
            radius: 18
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: App.theme.gradientStart }
                GradientStop { position: 1; color: App.theme.gradientEnd }
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "white"
                opacity: addButton.pressed ? 0.18 : (addButton.hovered ? 0.08 : 0)
            }
        }
        contentItem: Icon { name: "add_link"; color: "white"; size: 28 }
    }

    PairingDialog {
        id: pairing
        objectName: "listPairingDialog"
    }
}
