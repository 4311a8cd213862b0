import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Todo

// The edit sheet: a new task, or the fields and the status of an existing one. A cancelled task
// opens read-only.
Dialog {
    id: sheet
    objectName: "todoEditSheet"

    function openFor(id) {
        form.openTask(id)
        titleField.text = form.initialTitle
        notesField.text = form.initialNotes
        open()
    }

    TodoEditForm {
        id: form
        onCloseRequested: sheet.close()
    }

    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    width: Math.min(parent ? parent.width : 640, 640)
    height: Math.min(parent ? parent.height - 40 : 600, implicitHeight)
    modal: true
    padding: 20
    background: Rectangle {
        color: App.theme.surface
        radius: 20
        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 20; color: parent.color }
    }
    Overlay.modal: Rectangle { color: App.theme.scrim }
    onOpened: if (form.isNew) titleField.forceActiveFocus()

    contentItem: Flickable {
        implicitHeight: fields.implicitHeight
        contentHeight: fields.implicitHeight
        clip: true
        ColumnLayout {
            id: fields
            width: parent.width
            spacing: 12
            Rectangle { Layout.alignment: Qt.AlignHCenter; implicitWidth: 40; implicitHeight: 4; radius: 2; color: App.theme.secondaryText; opacity: 0.4 }
            Label {
                objectName: "todoSheetTitle"
                text: form.sheetTitle
                color: App.theme.onSurface
                font.pixelSize: 20
                font.bold: true
            }
            Label { text: "标题 *"; font.pixelSize: 12; color: App.theme.secondaryText }
            TextField {
                id: titleField
                objectName: "todoTitleField"
                Accessible.name: "任务标题"
                Layout.fillWidth: true
                enabled: !form.readOnly
                maximumLength: 200
                placeholderText: "例如：整理本周会议纪要"
                color: App.theme.onSurface
            }
            Label { text: "备注（选填）"; font.pixelSize: 12; color: App.theme.secondaryText }
            ScrollView {
                Layout.fillWidth: true
                implicitHeight: Math.min(Math.max(notesField.implicitHeight, 56), 96)
                TextArea {
                    id: notesField
                    objectName: "todoNotesField"
                    Accessible.name: "备注"
                    enabled: !form.readOnly
                    wrapMode: TextEdit.Wrap
                    placeholderText: "补充说明、上下文…"
                    color: App.theme.onSurface
                }
            }
            Label { text: "截止时间"; color: App.theme.secondaryText; font.pixelSize: 12 }
            RowLayout {
                Layout.fillWidth: true
                AbstractButton {
                    objectName: "todoDueRow"
                    Layout.fillWidth: true
                    implicitHeight: 40
                    enabled: !form.readOnly
                    onClicked: datePicker.openAt(form.pickerStart, form.pickerHour, form.pickerMinute)
                    contentItem: Row {
                        spacing: 8
                        Icon { name: "calendar_today"; size: 20; color: App.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                        Label {
                            objectName: "todoDueText"
                            text: form.dueText
                            color: App.theme.onSurface
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                ToolButton {
                    objectName: "todoDueClear"
                    Accessible.name: "清除截止时间"
                    visible: form.hasDue && !form.readOnly
                    contentItem: Icon { name: "close"; size: 18; color: App.theme.secondaryText }
                    onClicked: form.clearDue()
                }
            }
            Label { text: "优先级"; color: App.theme.secondaryText; font.pixelSize: 12 }
            Row {
                spacing: 8
                Repeater {
                    model: ["低", "中", "高"]
                    delegate: TodoFilterChip {
                        required property string modelData
                        required property int index
                        objectName: "todoPriority" + index
                        text: modelData
                    }
                    onItemAdded: function (index, item) {
                        const chip = item as TodoFilterChip
                        chip.selected = Qt.binding(function () { return form.priority === index })
                        chip.clicked.connect(function () { form.priority = index })
                    }
                }
            }
            Rectangle {
                objectName: "todoReadOnlyNote"
                visible: form.readOnly
                Layout.fillWidth: true
                implicitHeight: 44
                radius: 10
                color: Qt.rgba(App.theme.secondaryText.r, App.theme.secondaryText.g, App.theme.secondaryText.b, 0.12)
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    spacing: 8
                    Icon { name: "info"; size: 18; color: App.theme.secondaryText }
                    Label { text: "已取消的任务不可修改"; color: App.theme.secondaryText }
                }
            }
            GradientButton {
                objectName: "todoSave"
                visible: !form.readOnly
                Layout.fillWidth: true
                enabled: !form.saving
                busy: form.saving
                text: form.isNew ? "创建" : "保存"
                onClicked: form.save(titleField.text, notesField.text)
            }
            RowLayout {
                visible: !form.readOnly && !form.isNew && form.status === "open"
                Layout.fillWidth: true
                spacing: 8
                TodoOutlineButton {
                    objectName: "todoComplete"
                    Layout.fillWidth: true
                    text: "设为完成"
                    tint: App.theme.success
                    enabled: !form.saving
                    onClicked: form.performStatus("completed", titleField.text, notesField.text)
                }
                TodoOutlineButton {
                    objectName: "todoCancelTask"
                    Layout.fillWidth: true
                    text: "取消任务"
                    tint: App.theme.error
                    enabled: !form.saving
                    onClicked: cancelDialog.open()
                }
            }
            TodoOutlineButton {
                objectName: "todoReopen"
                visible: !form.readOnly && form.status === "completed"
                Layout.fillWidth: true
                text: "重新打开"
                tint: App.theme.primary
                enabled: !form.saving
                onClicked: form.performStatus("open", titleField.text, notesField.text)
            }
        }
    }

    TodoConfirmDialog {
        id: cancelDialog
        objectName: "todoCancelTaskDialog"
        title: "取消任务"
        message: "取消后任务将标记为「已取消」且不可恢复（记录会保留在清单中）。确认取消？"
        cancelText: "暂不取消"
        actionText: "取消任务"
        onConfirmed: form.performStatus("cancelled", titleField.text, notesField.text)
    }

    TodoDuePicker {
        id: datePicker
        onPicked: (day, hour, minute, withTime) => form.setDueDay(day, hour, minute, withTime)
        firstDay: form.pickerFirst
        lastDay: form.pickerLast
    }
}
