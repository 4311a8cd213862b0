import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// "/meetings/create": topic, objective, mode and at least two online agents; the create button
// at the bottom.
Screen {
    id: root
    objectName: "meetingCreateScreen"
    readonly property MeetingCreateForm form: MeetingCreateForm {}
    mainAction: createButton

    background: Rectangle { color: App.theme.background }

    header: ToolBar {
        Material.background: App.theme.surface
        Material.elevation: 0
        height: 60
        ToolButton {
            objectName: "backButton"
            Accessible.name: "返回"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
            onClicked: App.router.popOr("/")
        }
        Label {
            anchors.centerIn: parent
            text: "创建会议"
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: root.form.agents.status === MeetingAgentPickerModel.Loading
        visible: running
    }

    Label {
        objectName: "agentsError"
        anchors.centerIn: parent
        visible: root.form.agents.status === MeetingAgentPickerModel.Error
        text: root.form.agents.errorText
        color: App.theme.error
    }

    Flickable {
        id: picker
        objectName: "agentPicker"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bottomBar.top }
        visible: root.form.agents.status === MeetingAgentPickerModel.List
        clip: true
        contentHeight: form.implicitHeight + 24
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: form
            x: (picker.width - width) / 2
            width: Math.min(picker.width - 32, 600)
            spacing: 12
            // Room above the first field's label.
            Item { Layout.preferredHeight: 22 }
            TextField {
                objectName: "topicField"
                Accessible.name: "会议主题"
                Layout.fillWidth: true
                placeholderText: "例如：Q3 产品规划讨论"
                Material.accent: App.theme.primary
                text: root.form.topic
                onTextEdited: root.form.topic = text
                onAccepted: objectiveField.forceActiveFocus()
                Label {
                    anchors.bottom: parent.top
                    text: "会议主题 *"
                    color: App.theme.secondaryText
                    font.pixelSize: 12
                }
            }
            Item { Layout.preferredHeight: 4 }
            TextArea {
                id: objectiveField
                objectName: "objectiveField"
                Accessible.name: "会议目标"
                Layout.fillWidth: true
                Layout.maximumHeight: 96
                wrapMode: TextEdit.Wrap
                placeholderText: "例如：确定下季度重点功能方向"
                Material.accent: App.theme.primary
                text: root.form.objective
                onTextChanged: root.form.objective = text
                Label {
                    anchors.bottom: parent.top
                    text: "会议目标（选填）"
                    color: App.theme.secondaryText
                    font.pixelSize: 12
                }
            }
            Label { text: "会议模式"; color: App.theme.onSurface; font.bold: true; font.pixelSize: 16 }
            RowLayout {
                spacing: 12
                ModeTile {
                    objectName: "modeNominate"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    iconName: "mic"
                    title: "主持人点名"
                    line: "由你逐一点名发言"
                    selected: root.form.mode === 0
                    onClicked: root.form.mode = 0
                }
                ModeTile {
                    objectName: "modeFree"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    iconName: "forum"
                    title: "自由讨论"
                    line: "所有 Agent 自由交流"
                    selected: root.form.mode === 1
                    onClicked: root.form.mode = 1
                }
            }
            RowLayout {
                Label {
                    Layout.fillWidth: true
                    text: "选择参与者"
                    color: App.theme.onSurface
                    font.bold: true
                    font.pixelSize: 16
                }
                Label {
                    objectName: "selectedCount"
                    text: "已选 " + root.form.selectedCount
                    color: App.theme.secondaryText
                }
            }
            Repeater {
                model: root.form.agents
                delegate: AgentPickRow {
                    Layout.fillWidth: true
                }
                onItemAdded: (index, item) => (item as AgentPickRow).toggled.connect(root.form.toggle)
            }
        }
    }

    Rectangle {
        id: bottomBar
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: bar.implicitHeight + 24
        color: App.theme.surface
        ColumnLayout {
            id: bar
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
            anchors.leftMargin: Math.max(16, (parent.width - 600) / 2)
            anchors.rightMargin: anchors.leftMargin
            spacing: 8
            Label {
                objectName: "selectionWarning"
                visible: root.form.showsSelectionWarning
                text: "请至少选择 2 个在线代理"
                color: App.theme.error
            }
            Button {
                id: createButton
                objectName: "createButton"
                Layout.fillWidth: true
                enabled: root.form.canCreate
                highlighted: true
                Material.accent: App.theme.primary
                text: root.form.creating ? "" : "创建会议"
                onClicked: root.form.create()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    running: root.form.creating
                    visible: running
                    Material.accent: "white"
                }
            }
        }
    }
}
