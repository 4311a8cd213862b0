import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Agents
import LumenVale.Archive
import LumenVale.Components
import LumenVale.Todo
import LumenVale.Meeting
import LumenVale.Core
import LumenVale.Profile

// MainShell: five tabs built once and kept alive; the navigation rail when wide, the bottom bar
// otherwise.
Screen {
    id: root
    objectName: "mainShell"
    readonly property ShellState shell: ShellState {}
    readonly property bool useRail: shell.useRail(width)
    mainAction: agentsTab.visible ? agentsTab.mainAction : null
    readonly property var allTabs: shell.tabs

    background: Rectangle {
        color: App.theme.background
    }

    Rectangle {
        id: rail
        objectName: "navigationRail"
        visible: root.useRail
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: visible ? 88 : 0
        color: App.theme.surface
        Column {
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Repeater {
                model: root.shell.tabs
                delegate: NavItem {
                    required property var modelData
                    required property int index
                    objectName: "railItem" + index
                    label: modelData.label
                    iconName: modelData.icon
                    selectedIcon: modelData.selectedIcon
                }
                // The delegate is its own component: the shell's state is handed to each item here.
                onItemAdded: function (index, item) {
                    const nav = item as NavItem
                    nav.selected = Qt.binding(function () { return root.shell.selectedIndex === index })
                    nav.clicked.connect(function () { root.shell.selectTab(index) })
                }
            }
        }
    }
    Rectangle {
        id: divider
        objectName: "railDivider"
        visible: root.useRail
        anchors { left: rail.right; top: parent.top; bottom: parent.bottom }
        width: visible ? 1 : 0
        color: App.theme.isDark ? "#30363D" : "#E5E7EB"
    }

    StackLayout {
        id: tabs
        objectName: "tabContents"
        anchors {
            left: divider.right
            right: parent.right
            top: parent.top
            bottom: root.useRail ? parent.bottom : bottomBar.top
        }
        currentIndex: root.shell.selectedIndex
        AgentListPage {
            id: agentsTab
            objectName: "tab0"
        }
        // One line per tab: each feature puts its page here in place of its placeholder.
        MeetingListPage { objectName: "tab1" }
        TodoScreen { objectName: "tab2" }
        ArchiveScreen { objectName: "tab3" }
        ProfilePage { objectName: "tab4" }
    }

    Rectangle {
        id: bottomBar
        objectName: "bottomBar"
        visible: !root.useRail
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: visible ? 76 : 0
        color: App.theme.surface
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 1
            color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
        Row {
            anchors.fill: parent
            anchors.topMargin: 4
            Repeater {
                model: root.shell.tabs
                delegate: NavItem {
                    required property var modelData
                    required property int index
                    objectName: "barItem" + index
                    width: parent ? parent.width / 5 : 0
                    label: modelData.label
                    iconName: modelData.icon
                    selectedIcon: modelData.selectedIcon
                }
                // The delegate is its own component: the shell's state is handed to each item here.
                onItemAdded: function (index, item) {
                    const nav = item as NavItem
                    nav.selected = Qt.binding(function () { return root.shell.selectedIndex === index })
                    nav.clicked.connect(function () { root.shell.selectTab(index) })
                }
            }
        }
    }
}
