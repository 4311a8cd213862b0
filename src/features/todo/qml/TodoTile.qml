import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Todo

// One task: the status control, title, notes, the chips (cancelled, due, priority) and the creator.
// Tapping opens the task; a long press or a swipe to the left asks to delete it.
Rectangle {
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

    signal toggleRequested(string id)
    signal openRequested(string id)
    signal deleteRequested(string id)

    objectName: "todo-" + taskId
    implicitHeight: body.implicitHeight + 24
    radius: 12
    color: App.theme.surface
    border.width: 1
    border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"

    readonly property color dueColor: dueTone === "overdue" ? App.theme.error
                                    : dueTone === "today" ? App.theme.warning : App.theme.secondaryText
    readonly property color priorityColor: priority === 2 ? App.theme.error
                                         : priority === 0 ? App.theme.secondaryText : App.theme.warning

    TapHandler {
        onTapped: tile.openRequested(tile.taskId)
        onLongPressed: tile.deleteRequested(tile.taskId)
    }
    DragHandler {
        id: swipe
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        onActiveChanged: {
            if (!active && translation.x < -80)
                tile.deleteRequested(tile.taskId)
        }
    }

    RowLayout {
        id: body
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 12

        AbstractButton {
            objectName: "todoToggle"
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
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pixelSize: 15
                font.strikeout: tile.isCompleted && !tile.isCancelled
                color: tile.isCompleted || tile.isCancelled ? App.theme.secondaryText : App.theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                visible: tile.notes.length > 0
                text: tile.notes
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
                        iconName: "flag"
                        text: tile.priorityLabel
                        tint: tile.priorityColor
                    }
                }
                Row {
                    Layout.maximumWidth: 120
                    spacing: 4
                    Rectangle {
                        width: 18
                        height: 18
                        radius: 9
                        color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.15)
                        Icon {
                            anchors.centerIn: parent
                            visible: tile.isMine
                            name: "person"
                            size: 12
                            color: App.theme.primary
                        }
                        Label {
                            anchors.centerIn: parent
                            visible: !tile.isMine
                            text: tile.creatorLabel.substring(0, 1)
                            font.pixelSize: 10
                            color: App.theme.primary
                        }
                    }
                    Label {
                        width: Math.min(implicitWidth, 98)
                        text: tile.creatorLabel
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: App.theme.secondaryText
                    }
                }
            }
        }
    }
}
