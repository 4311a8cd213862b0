import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Todo

// The authorisation settings sheet: the two modes as cards, what is in effect, and "保存".
Dialog {
    id: sheet
    objectName: "todoSettingsSheet"
    readonly property TodoSettingsNotifier settings: App.todoSettings

    TodoSettingsForm {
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
    onAboutToShow: form.reset()

    contentItem: Flickable {
        implicitHeight: body.implicitHeight
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: body
            width: parent.width
            spacing: 12
            Rectangle { Layout.alignment: Qt.AlignHCenter; implicitWidth: 40; implicitHeight: 4; radius: 2; color: App.theme.secondaryText; opacity: 0.4 }
            Label { objectName: "todoSettingsTitle"; text: "授权设置"; color: App.theme.onSurface; font.pixelSize: 20; font.bold: true }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "决定代理能修改哪些共享待办任务（你本人始终拥有全部权限）。"
                color: App.theme.secondaryText
            }
            BusyIndicator { visible: sheet.settings.loading; running: visible; Layout.alignment: Qt.AlignHCenter }
            ColumnLayout {
                visible: sheet.settings.errorText.length > 0
                Label {
                    objectName: "todoModeError"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "读取授权设置失败：" + sheet.settings.errorText
                    color: App.theme.error
                }
                TodoOutlineButton { objectName: "todoModeRetry"; text: "重试"; tint: App.theme.primary; implicitWidth: 96; onClicked: form.retry() }
            }
            ColumnLayout {
                visible: sheet.settings.hasData
                Layout.fillWidth: true
                spacing: 10
                Repeater {
                    model: form.options
                    delegate: TodoModeCard {
                        required property var modelData
                        Layout.fillWidth: true
                        objectName: "todoMode" + modelData.value
                        value: modelData.value
                        name: modelData.name
                        description: modelData.description
                        isDefault: modelData.isDefault
                    }
                    onItemAdded: function (index, item) {
                        const card = item as TodoModeCard
                        card.selected = Qt.binding(function () { return form.selected === card.value })
                        card.clicked.connect(function () { form.select(card.value) })
                    }
                }
                Label { objectName: "todoModeSummary"; text: form.summary; color: App.theme.onSurface }
                GradientButton {
                    objectName: "todoModeSave"
                    Layout.fillWidth: true
                    enabled: !form.saving
                    busy: form.saving
                    text: "保存"
                    onClicked: form.save()
                }
            }
        }
    }
}
