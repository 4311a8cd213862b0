import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Todo

// The todo tab: counts, the status and creator filters, the task list, and the sheets.
Rectangle {
    id: root
    objectName: "todoScreen"
    color: App.theme.background
    readonly property TodoListNotifier todos: App.todoList
    // Read so that the mode holder exists and loads as soon as the tab is first shown.
    readonly property TodoSettingsNotifier authMode: App.todoSettings
    property string pendingDeleteId: ""

    TodoScreenState { id: screenState }

    RowLayout {
        id: appBar
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 24; rightMargin: 12; topMargin: 12 }
        Label {
            Layout.fillWidth: true
            text: "待办"
            color: App.theme.onSurface
            font.pixelSize: 24
            font.bold: true
        }
        ToolButton {
            objectName: "todoSettingsButton"
            ToolTip.text: "授权设置"
            Accessible.name: "授权设置"
            ToolTip.visible: hovered
            contentItem: Icon { name: "tune"; size: 22; color: App.theme.onSurface }
            onClicked: settingsSheet.open()
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: root.todos.loading
        running: visible
    }

    Column {
        objectName: "todoError"
        anchors.centerIn: parent
        visible: root.todos.errorText.length > 0
        spacing: 12
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 48; color: App.theme.error }
        Label {
            objectName: "todoErrorText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "加载失败：" + root.todos.errorText
            color: App.theme.onSurface
        }
        DialogButton {
            objectName: "todoRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "重试"
            onClicked: screenState.reload()
        }
    }

    ColumnLayout {
        id: content
        visible: root.todos.hasData
        anchors { top: appBar.bottom; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter; topMargin: 8 }
        width: Math.min(root.width - 32, App.theme.readableWidth)
        spacing: 10

        Rectangle {
            objectName: "todoCounts"
            Layout.fillWidth: true
            implicitHeight: 48
            radius: 12
            color: App.theme.surface
            RowLayout {
                anchors.fill: parent
                anchors.margins: 8
                TodoCount { objectName: "todoCountOpen"; Layout.fillWidth: true; iconName: "radio_button_unchecked"; label: "进行中"; count: root.todos.openCount; tint: App.theme.primary }
                Rectangle { implicitWidth: 1; Layout.fillHeight: true; color: App.theme.secondaryText; opacity: 0.3 }
                TodoCount { objectName: "todoCountCompleted"; Layout.fillWidth: true; iconName: "check_circle"; label: "已完成"; count: root.todos.completedCount; tint: App.theme.success }
                Rectangle { implicitWidth: 1; Layout.fillHeight: true; color: App.theme.secondaryText; opacity: 0.3 }
                TodoCount { objectName: "todoCountCancelled"; Layout.fillWidth: true; iconName: "cancel"; label: "已取消"; count: root.todos.cancelledCount; tint: App.theme.secondaryText }
            }
        }

        RowLayout {
            objectName: "todoStatusFilter"
            Layout.fillWidth: true
            spacing: 0
            Repeater {
                model: ["全部", "进行中", "已完成", "已取消"]
                delegate: TodoSegment {
                    required property string modelData
                    required property int index
                    Layout.fillWidth: true
                    objectName: "todoSegment" + index
                    text: modelData
                }
                onItemAdded: function (index, item) {
                    const seg = item as TodoSegment
                    seg.selected = Qt.binding(function () { return screenState.statusFilter === index })
                    seg.clicked.connect(function () { screenState.statusFilter = index })
                }
            }
        }

        Flickable {
            Layout.fillWidth: true
            implicitHeight: 32
            contentWidth: chips.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Row {
                id: chips
                spacing: 8
                TodoFilterChip {
                    objectName: "creatorAll"
                    text: "全部"
                    selected: screenState.creatorFilter === ""
                    onClicked: screenState.creatorFilter = ""
                }
                Repeater {
                    model: screenState.creators
                    delegate: TodoFilterChip {
                        required property var modelData
                        objectName: "creator-" + modelData.key
                        text: modelData.label
                    }
                    onItemAdded: function (index, item) {
                        const chip = item as TodoFilterChip
                        const key = screenState.creators[index].key
                        chip.selected = Qt.binding(function () { return screenState.creatorFilter === key })
                        chip.clicked.connect(function () { screenState.creatorFilter = key })
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TodoTaskList {
                id: taskList
                objectName: "todoList"
                anchors.fill: parent
                model: screenState.tasks
                onToggleRequested: (id) => screenState.toggle(id)
                onOpenRequested: (id) => editSheet.openFor(id)
                onDeleteRequested: (id) => root.askDelete(id)
                onDragEnded: if (contentY < -60) screenState.reload()
            }
            Column {
                objectName: "todoEmpty"
                anchors.centerIn: parent
                visible: screenState.emptyKind !== ""
                spacing: 8
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: screenState.emptyKind === "empty" ? "checklist" : "filter_alt"
                    size: 48
                    color: App.theme.secondaryText
                }
                Label {
                    objectName: "todoEmptyTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screenState.emptyKind === "empty" ? "暂无待办" : "没有符合筛选条件的任务"
                    color: App.theme.onSurface
                    font.pixelSize: 16
                }
                Label {
                    width: Math.min(content.width - 32, 360)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: screenState.emptyKind === "empty" ? "点击右下角按钮新建任务，也可以让代理通过待办工具创建共享任务"
                                                           : "试试切换状态或创建者筛选条件"
                    color: App.theme.secondaryText
                    font.pixelSize: 13
                }
            }
        }
    }

    RoundButton {
        objectName: "todoAddButton"
        anchors { right: parent.right; bottom: parent.bottom; margins: 24 }
        width: 56
        height: 56
        ToolTip.text: "新建任务"
        Accessible.name: "新建任务"
        ToolTip.visible: hovered
        background: Rectangle { radius: 28; color: App.theme.primary }
        contentItem: Icon { name: "add"; size: 28; color: App.theme.onPrimary }
        onClicked: editSheet.openFor("")
    }

    function askDelete(id) {
        root.pendingDeleteId = id
        deleteDialog.question = screenState.deleteQuestion(id)
        deleteDialog.open()
    }

    TodoConfirmDialog {
        id: deleteDialog
        objectName: "todoDelete"
        property string question
        title: "删除任务"
        message: question
        actionText: "删除"
        // Any answer ends the swipe that asked: "取消" (or closing) puts the tile back.
        onClosed: taskList.releaseSwipes()
        onConfirmed: {
            const id = root.pendingDeleteId
            root.pendingDeleteId = ""
            if (id.length > 0)
                screenState.deleteTask(id)
        }
    }

    TodoEditSheet { id: editSheet }
    TodoSettingsSheet { id: settingsSheet }
}
