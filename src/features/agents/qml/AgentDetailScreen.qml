import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Agents
import LumenVale.Components
import LumenVale.Core

// An agent's page ("/agent/:id"): header with presence, the information card (id, API key,
// creation time, description) and the edit, pairing and delete actions.
Screen {
    id: root
    objectName: "agentDetailScreen"
    readonly property AgentDetailForm form: AgentDetailForm {
        agentId: root.page ? root.page.params.id : ""
    }

    background: Rectangle {
        color: App.theme.background
    }

    header: ToolBar {
        Material.background: App.theme.surface
        Material.elevation: 0
        height: 60
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 4
            ToolButton {
                objectName: "backButton"
                Accessible.name: "返回"
                contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
                onClicked: App.router.popOr("/")
            }
            Label {
                objectName: "detailTitle"
                Layout.fillWidth: true
                text: root.form.title
                color: App.theme.onSurface
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            ToolButton {
                objectName: "editButton"
                visible: root.form.status === AgentDetailForm.Loaded
                contentItem: Icon { name: "edit"; color: App.theme.onSurface }
                ToolTip.visible: hovered
                ToolTip.text: "编辑"
                Accessible.name: "编辑"
                onClicked: editDialog.openEdit()
            }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
    }

    BusyIndicator {
        objectName: "detailLoading"
        anchors.centerIn: parent
        visible: root.form.status === AgentDetailForm.Loading
        running: visible
    }

    Label {
        objectName: "detailError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        visible: root.form.status === AgentDetailForm.Error
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 6
        elide: Text.ElideRight
        text: root.form.errorText
        color: App.theme.error
        font.pixelSize: 15
    }

    Label {
        objectName: "detailMissing"
        anchors.centerIn: parent
        visible: root.form.status === AgentDetailForm.Missing
        text: "Agent 不存在"
        color: App.theme.secondaryText
        font.pixelSize: 16
    }

    Flickable {
        objectName: "detailBody"
        anchors.fill: parent
        visible: root.form.status === AgentDetailForm.Loaded
        contentHeight: body.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: body
            y: 24
            width: Math.min(parent.width - 32, 640)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 20

            // Header.
            Column {
                width: parent.width
                spacing: 10
                AgentAvatar {
                    objectName: "detailAvatar"
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 72
                    avatarBase64: root.form.avatarBase64
                    name: root.form.name
                }
                Label {
                    objectName: "detailName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.form.name
                    color: App.theme.onSurface
                    font.pixelSize: 22
                    font.bold: true
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Rectangle {
                    objectName: "detailStatusPill"
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: 26
                    width: pillRow.implicitWidth + 20
                    radius: 13
                    color: Qt.rgba(root.form.statusColor.r, root.form.statusColor.g, root.form.statusColor.b, 0.15)
                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 6
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8
                            height: 8
                            radius: 4
                            color: root.form.statusColor
                        }
                        Label {
                            objectName: "detailStatusText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.form.statusText
                            color: App.theme.textTone(root.form.statusColor, App.theme.isDark)
                            font.pixelSize: 13
                            font.bold: true
                        }
                    }
                }
            }

            // Information card.
            Rectangle {
                width: parent.width
                height: rows.height + 16
                radius: 16
                color: App.theme.surface
                border.width: 1
                border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
                Column {
                    id: rows
                    y: 8
                    width: parent.width
                    InfoRow {
                        objectName: "idRow"
                        width: parent.width
                        iconName: "fingerprint"
                        label: "Agent ID"
                        value: root.form.agentId
                        monospace: true
                        ToolButton {
                            objectName: "copyIdButton"
                            contentItem: Icon { name: "content_copy"; size: 20; color: App.theme.secondaryText }
                            ToolTip.visible: hovered
                            ToolTip.text: "复制"
                            Accessible.name: "复制"
                            onClicked: root.form.copyId()
                        }
                    }
                    InfoRow {
                        objectName: "keyRow"
                        width: parent.width
                        iconName: "vpn_key"
                        label: "API Key"
                        value: root.form.apiKeyText
                        monospace: true
                        ToolButton {
                            objectName: "toggleKeyButton"
                            contentItem: Icon {
                                name: root.form.keyShown ? "visibility_off" : "visibility"
                                size: 20
                                color: App.theme.secondaryText
                            }
                            ToolTip.visible: hovered
                            ToolTip.text: root.form.keyShown ? "隐藏" : "显示"
                            Accessible.name: root.form.keyShown ? "隐藏" : "显示"
                            onClicked: root.form.toggleKey()
                        }
                        ToolButton {
                            objectName: "copyKeyButton"
                            visible: root.form.hasApiKey
                            contentItem: Icon { name: "content_copy"; size: 20; color: App.theme.secondaryText }
                            ToolTip.visible: hovered
                            ToolTip.text: "复制"
                            Accessible.name: "复制"
                            onClicked: root.form.copyKey()
                        }
                        ToolButton {
                            objectName: "regenerateKeyButton"
                            contentItem: Icon { name: "refresh"; size: 20; color: App.theme.secondaryText }
                            ToolTip.visible: hovered
                            ToolTip.text: "重新生成"
                            Accessible.name: "重新生成"
                            onClicked: regenerateDialog.open()
                        }
                    }
                    InfoRow {
                        objectName: "createdRow"
                        width: parent.width
                        iconName: "schedule"
                        label: "创建时间"
                        value: root.form.createdText
                    }
                    InfoRow {
                        objectName: "descriptionRow"
                        width: parent.width
                        iconName: "notes"
                        label: "描述"
                        value: root.form.descriptionText
                    }
                }
            }

            // Actions.
            Flow {
                width: parent.width
                spacing: 12
                PillButton {
                    objectName: "editAction"
                    text: "编辑"
                    iconName: "edit"
                    onClicked: editDialog.openEdit()
                }
                PillButton {
                    objectName: "pairAction"
                    text: "连接设备"
                    iconName: "add_link"
                    onClicked: pairing.openPairing()
                }
                PillButton {
                    objectName: "deleteAction"
                    text: "删除"
                    iconName: "delete_outline"
                    tint: App.theme.error
                    onClicked: deleteDialog.open()
                }
            }
        }
    }

    EditAgentDialog {
        id: editDialog
        form: root.form
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        title: "删除 Agent"
        message: "这将删除该 Agent 及其所有消息，是否继续？"
        actionText: "删除"
        destructive: true
        onConfirmed: root.form.deleteAgent()
    }

    ConfirmDialog {
        id: regenerateDialog
        objectName: "regenerateDialog"
        title: "重新生成 API Key"
        message: "旧密钥将立即失效，是否继续？"
        actionText: "重新生成"
        onConfirmed: root.form.regenerateKey()
    }

    PairingDialog {
        id: pairing
        objectName: "detailPairingDialog"
        agentId: root.form.agentId
    }
}
