import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "components"

// MainShell: five tabs built once and kept alive; the navigation rail when wide, the bottom bar
// otherwise.
Page {
    id: root
    objectName: "mainShell"
    property var page
    readonly property var shell: app.createShellState(root)
    readonly property bool useRail: shell.useRail(width)

    background: Rectangle {
        color: appTheme.background
        Behavior on color { ColorAnimation { duration: appTheme.animationMs } }
    }

    Rectangle {
        id: rail
        objectName: "navigationRail"
        visible: root.useRail
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: visible ? 88 : 0
        color: appTheme.surface
        Behavior on color { ColorAnimation { duration: appTheme.animationMs } }
        Column {
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Repeater {
                model: root.shell.tabs
                delegate: NavItem {
                    objectName: "railItem" + index
                    label: modelData.label
                    iconName: modelData.icon
                    selectedIcon: modelData.selectedIcon
                    selected: root.shell.selectedIndex === index
                    onClicked: root.shell.selectTab(index)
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
        color: appTheme.isDark ? "#30363D" : "#E5E7EB"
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
        Repeater {
            model: root.shell.tabs
            delegate: TabPlaceholder {
                objectName: "tab" + index
                title: modelData.label
            }
        }
    }

    Rectangle {
        id: bottomBar
        objectName: "bottomBar"
        visible: !root.useRail
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: visible ? 76 : 0
        color: appTheme.surface
        Behavior on color { ColorAnimation { duration: appTheme.animationMs } }
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 1
            color: appTheme.isDark ? "#30363D" : "#E5E7EB"
        }
        Row {
            anchors.fill: parent
            anchors.topMargin: 4
            Repeater {
                model: root.shell.tabs
                delegate: NavItem {
                    objectName: "barItem" + index
                    width: bottomBar.width / 5
                    label: modelData.label
                    iconName: modelData.icon
                    selectedIcon: modelData.selectedIcon
                    selected: root.shell.selectedIndex === index
                    onClicked: root.shell.selectTab(index)
                }
            }
        }
    }
}
