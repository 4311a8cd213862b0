import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Agents
import LumenVale.Components
import LumenVale.Core
import LumenVale.Todo

// One task: the status control, title, notes, the chips (cancelled, due, priority) and the creator.
// A tap opens the task. Swiping it to the left uncovers a red delete background and asks to delete
// it (the tile stays pushed aside until the answer, and slides back on "取消"); a long press or the
// context menu's "删除" asks the same.
Item {
    id: tile
    required property string taskId
    required property string title
    required property string notes
    required property bool isCompleted
    required property bool isCancelled
    required property bool hasDue
    required property string dueText
    required property string dueTone
    required property int priority
    required property string priorityLabel
    required property string creatorLabel
    required property bool isMine
    required property string avatarBase64

    signal toggleRequested(string id)
    signal openRequested(string id)
    signal deleteRequested(string id)

    // Swiped far enough and waiting for the delete confirmation.
    property bool held: false
    // Where a held tile rests, and how far a swipe must go to ask.
    readonly property real heldOffset: -Math.min(96, width * 0.3)
    readonly property real swipeThreshold: Math.min(120, width * 0.25)
    readonly property real offset: swipe.active ? Math.min(0, swipe.translation.x) : (held ? heldOffset : 0)

    // The screen's answer to a swipe: the tile slides back (a "删除" removes the row anyway).
    function release() { held = false }

    objectName: "todo-" + taskId
    implicitHeight: body.implicitHeight + 24

    readonly property color dueColor: dueTone === "overdue" ? App.theme.error
                                    : dueTone === "today" ? App.theme.warning : App.theme.secondaryText
    readonly property color priorityColor: priority === 2 ? App.theme.error
                                         : priority === 0 ? App.theme.secondaryText : App.theme.warning

    Rectangle {
        objectName: "todoSwipeBackground"
        anchors.fill: parent
        radius: 12
        color: App.theme.error
        visible: surface.x < -1
        Icon {
            anchors { right: parent.right; rightMargin: 24; verticalCenter: parent.verticalCenter }
            name: "delete"
            size: 24
            color: "white"
        }
    }

    Rectangle {
        id: surface
        objectName: "todoSurface"
        Accessible.role: Accessible.Button
        Accessible.name: tile.title
        Accessible.description: (tile.isCancelled ? "已取消 " : "") + tile.dueText + " " + tile.priorityLabel + " " + tile.creatorLabel
        Accessible.onPressAction: tile.openRequested(tile.taskId)
        width: tile.width
        height: tile.height
        x: tile.offset
        Behavior on x {
            enabled: !swipe.active
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }
        radius: 12
        color: App.theme.surface
        border.width: 1
        border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"

        RowLayout {
            id: body
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
            spacing: 12

            AbstractButton {
                objectName: "todoToggle"
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: tile.isCompleted
                Layout.alignment: Qt.AlignTop
                implicitWidth: 28
                implicitHeight: 28
                enabled: !tile.isCancelled
                Accessible.name: tile.isCancelled ? "已取消" : (tile.isCompleted ? "标记为进行中" : "标记为已完成")
                onClicked: tile.toggleRequested(tile.taskId)
                contentItem: Icon {
                    name: tile.isCancelled ? "cancel" : (tile.isCompleted ? "check_circle" : "radio_button_unchecked")
                    size: 24
                    color: tile.isCompleted && !tile.isCancelled ? App.theme.success : App.theme.secondaryText
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "todoTitle"
                    Layout.fillWidth: true
                    text: tile.title
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.strikeout: tile.isCompleted && !tile.isCancelled
                    color: tile.isCompleted || tile.isCancelled ? App.theme.secondaryText : App.theme.onSurface
                }
                Label {
                    objectName: "todoNotes"
                    Layout.fillWidth: true
                    visible: tile.notes.length > 0
                    text: tile.notes
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: App.theme.secondaryText
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        TodoChip {
                            objectName: "todoCancelledChip"
                            visible: tile.isCancelled
                            iconName: "block"
                            text: "已取消"
                            tint: App.theme.secondaryText
                        }
                        TodoChip {
                            objectName: "todoDueChip"
                            visible: tile.hasDue
                            iconName: "schedule"
                            text: tile.dueText
                            tint: tile.dueColor
                        }
                        TodoChip {
                            objectName: "todoPriorityChip"
                            iconName: "flag"
                            text: tile.priorityLabel
                            tint: tile.priorityColor
                        }
                    }
                    Row {
                        objectName: "todoCreator"
                        Layout.maximumWidth: 120
                        Layout.alignment: Qt.AlignBottom
                        spacing: 4
                        Rectangle {
                            visible: tile.isMine
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            radius: 9
                            color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.15)
                            Icon {
                                anchors.centerIn: parent
                                name: "person"
                                size: 12
                                color: App.theme.primary
                            }
                        }
                        AgentAvatar {
                            objectName: "todoCreatorAvatar"
                            visible: !tile.isMine
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            size: 18
                            avatarBase64: tile.avatarBase64
                            name: tile.creatorLabel
                        }
                        Label {
                            objectName: "todoCreatorLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, 98)
                            text: tile.creatorLabel
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: App.theme.secondaryText
                        }
                    }
                }
            }
        }
    }

    TapHandler {
        onTapped: tile.openRequested(tile.taskId)
        onLongPressed: tile.deleteRequested(tile.taskId)
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => contextMenu.popup(mouse.x, mouse.y)
    }
    DragHandler {
        id: swipe
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        onActiveChanged: {
            if (active || translation.x > -tile.swipeThreshold)
                return
            tile.held = true
            tile.deleteRequested(tile.taskId)
        }
    }

    Menu {
        id: contextMenu
        objectName: "todoContextMenu"
        MenuItem {
            objectName: "todoMenuOpen"
            text: "编辑"
            onTriggered: tile.openRequested(tile.taskId)
        }
        MenuItem {
            objectName: "todoMenuDelete"
            text: "删除"
            onTriggered: tile.deleteRequested(tile.taskId)
        }
    }
}
