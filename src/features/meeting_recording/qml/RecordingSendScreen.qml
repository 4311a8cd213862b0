import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.MeetingRecording

// "/recordings/send/{id}": review a finished recording, choose the agent, add a note and send it
// segment by segment; retry, success and delete.
Screen {
    id: root
    objectName: "recordingSendScreen"
    readonly property RecordingSendScreenState screenState: RecordingSendScreenState {}
    readonly property string sessionId: root.page ? root.page.params.id : ""
    mainAction: sendButton

    background: Rectangle { color: App.theme.background }
    Component.onCompleted: root.screenState.open(root.sessionId)

    Connections {
        target: root.screenState
        function onOpenAgentPicker() {
            agentSheet.rows = root.screenState.agentRows()
            agentSheet.open()
        }
        function onDeleted() {
            App.router.go("/recordings")
        }
    }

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
            onClicked: if (root.screenState.mayLeave()) App.router.popOr("/recordings")
        }
        Label {
            objectName: "sendTitle"
            anchors.centerIn: parent
            text: root.screenState.appBarTitle
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
        ToolButton {
            objectName: "sendMenuButton"
            Accessible.name: "更多操作"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.screenState.sending && !root.screenState.sent && !root.screenState.loading
                     && root.screenState.loadError === ""
            contentItem: Icon { name: "more_vert"; color: App.theme.onSurface }
            onClicked: sendMenu.open()
            Menu {
                id: sendMenu
                MenuItem {
                    objectName: "sendMenuDelete"
                    contentItem: RowLayout {
                        spacing: 8
                        Icon { name: "delete"; color: App.theme.error; size: 20 }
                        Label { text: "删除录音"; color: App.theme.error }
                    }
                    onTriggered: deleteDialog.open()
                }
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: root.screenState.loading
        visible: running
    }

    ColumnLayout {
        objectName: "loadErrorView"
        anchors.centerIn: parent
        visible: !root.screenState.loading && root.screenState.loadError !== ""
        spacing: 12
        Icon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; color: App.theme.error; size: 48 }
        Label {
            objectName: "loadErrorText"
            Layout.alignment: Qt.AlignHCenter
            text: root.screenState.loadError
            color: App.theme.onSurface
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "返回录音库"
            onClicked: App.router.go("/recordings")
        }
    }

    // ---- sent view ----
    ColumnLayout {
        objectName: "sentView"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        visible: root.screenState.sent
        spacing: 14
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 88; height: 88; radius: 44
            color: Qt.rgba(App.theme.success.r, App.theme.success.g, App.theme.success.b, 0.15)
            Icon { anchors.centerIn: parent; name: "check"; color: App.theme.success; size: 52 }
        }
        Label {
            objectName: "sentTitle"
            Layout.alignment: Qt.AlignHCenter
            text: root.screenState.sentTitle
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.screenState.sentLine
            color: App.theme.secondaryText
        }
        RecFilledButton {
            objectName: "toChatButton"
            Layout.fillWidth: true
            text: "去聊天查看处理进展"
            iconName: "chat"
            onClicked: {
                App.router.pop()
                App.router.push(root.screenState.chatLocation)
            }
        }
        Button {
            Layout.fillWidth: true
            flat: true
            text: "返回录音库"
            onClicked: App.router.go("/recordings")
        }
    }

    // ---- main view ----
    Flickable {
        id: main
        objectName: "sendMainView"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: sendBar.top }
        visible: !root.screenState.loading && root.screenState.loadError === "" && !root.screenState.sent
        contentHeight: mainColumn.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: mainColumn
            x: (main.width - width) / 2
            y: 16
            width: Math.min(main.width - 32, 720)
            spacing: 12

            RecCard {
                Layout.fillWidth: true
                implicitHeight: sessionColumn.implicitHeight + 28
                ColumnLayout {
                    id: sessionColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "sessionTitle"
                            Layout.fillWidth: true
                            text: root.screenState.title
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: App.theme.onSurface
                            font.pixelSize: 18
                            font.bold: true
                        }
                        ToolButton {
                            objectName: "renameButton"
                            enabled: !root.screenState.sending
                            ToolTip.text: "修改标题"
                            Accessible.name: "修改标题"
                            ToolTip.visible: hovered
                            contentItem: Icon { name: "edit"; color: App.theme.secondaryText; size: 18 }
                            onClicked: {
                                renameField.text = root.screenState.title
                                renameDialog.open()
                            }
                        }
                    }
                    Label {
                        objectName: "sessionInfo"
                        Layout.fillWidth: true
                        text: root.screenState.infoLine
                        color: App.theme.secondaryText
                        font.pixelSize: 13
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: root.screenState.wasSent
                        wrapMode: Text.Wrap
                        text: "该录音已发送过，可再次发送（已完成的段不会重复投递）"
                        color: App.theme.success
                        font.pixelSize: 13
                    }
                }
            }

            RecCard {
                Layout.fillWidth: true
                implicitHeight: segColumn.implicitHeight + 28
                ColumnLayout {
                    id: segColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        Label { Layout.fillWidth: true; text: "语音分段"; color: App.theme.onSurface; font.bold: true }
                        Label { text: "点击试听"; color: App.theme.secondaryText; font.pixelSize: 12 }
                    }
                    // The tiles call the screen's holder (a delegate sees the screen's ids in Qt 6.4 only unbound).
                    // qmllint disable unqualified
                    Repeater {
                        model: root.screenState.segments
                        delegate: ItemDelegate {
                            id: tile
                            required property int index
                            required property var modelData
                            readonly property bool isLoaded: root.screenState.playingFile === tile.modelData.fileName
                            Accessible.name: tile.modelData.line
                            Accessible.description: tile.modelData.fileLine + "，" + tile.modelData.chip
                            Layout.fillWidth: true
                            // Lined up with the card's heading: no inset of the tile's own.
                            leftPadding: 0
                            rightPadding: 0
                            enabled: !root.screenState.sending
                            onClicked: root.screenState.togglePlay(tile.index)
                            RecStatusColor { id: chipTone; key: tile.modelData.chipColor }
                            contentItem: RowLayout {
                                spacing: 10
                                ToolButton {
                                    Accessible.name: tile.isLoaded && root.screenState.playing ? "暂停" : "试听"
                                    padding: 0
                                    implicitWidth: 34
                                    implicitHeight: 34
                                    contentItem: Icon {
                                        name: tile.isLoaded && root.screenState.playing ? "pause_circle_filled"
                                                                                        : "play_circle_filled"
                                        color: App.theme.primary
                                        size: 30
                                    }
                                    onClicked: root.screenState.togglePlay(tile.index)
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        text: tile.modelData.line
                                        elide: Text.ElideRight
                                        color: App.theme.onSurface
                                        font.bold: true
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: tile.modelData.fileLine
                                        elide: Text.ElideRight
                                        color: App.theme.secondaryText
                                        font.pixelSize: 12
                                    }
                                }
                                Rectangle {
                                    radius: 8
                                    color: Qt.rgba(chipTone.value.r, chipTone.value.g, chipTone.value.b, 0.14)
                                    implicitWidth: chipLabel.implicitWidth + 14
                                    implicitHeight: chipLabel.implicitHeight + 6
                                    Label {
                                        id: chipLabel
                                        anchors.centerIn: parent
                                        text: tile.modelData.chip
                                        color: chipTone.value
                                        font.pixelSize: 12
                                        font.bold: true
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // qmllint enable unqualified
            ItemDelegate {
                objectName: "targetCard"
                Accessible.name: "发送给"
                Accessible.description: root.screenState.targetLabel
                Layout.fillWidth: true
                enabled: !root.screenState.sending
                onClicked: root.screenState.requestAgentPicker()
                background: RecCard {}
                contentItem: RowLayout {
                    spacing: 12
                    Icon { name: "smart_toy"; color: App.theme.primary; size: 28 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "targetLabel"
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: root.screenState.targetLabel
                            color: App.theme.onSurface
                            font.bold: true
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: root.screenState.hasTarget
                            elide: Text.ElideRight
                            text: "收到全部语音后整理纪要与待办"
                            color: App.theme.secondaryText
                            font.pixelSize: 12
                        }
                    }
                    Icon { name: "chevron_right"; color: App.theme.secondaryText }
                }
            }

            RecCard {
                Layout.fillWidth: true
                implicitHeight: noteColumn.implicitHeight + 28
                ColumnLayout {
                    id: noteColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 6
                    Label { text: "补充说明（可选）"; color: App.theme.onSurface; font.bold: true }
                    TextArea {
                        id: noteField
                        objectName: "noteField"
                        Accessible.name: "备注"
                        Layout.fillWidth: true
                        Layout.maximumHeight: 96
                        enabled: !root.screenState.sending
                        wrapMode: TextEdit.Wrap
                        placeholderText: "例如：这是产品评审会，重点整理需求变更与负责人"
                        text: root.screenState.note
                        onTextChanged: {
                            if (length > 200)
                                remove(200, length)
                            root.screenState.note = text
                        }
                    }
                    Label {
                        Layout.alignment: Qt.AlignRight
                        text: noteField.length + "/200"
                        color: App.theme.secondaryText
                        font.pixelSize: 11
                    }
                }
            }

            Rectangle {
                objectName: "sendErrorBanner"
                Layout.fillWidth: true
                visible: root.screenState.sendError !== ""
                radius: 14
                color: Qt.rgba(App.theme.error.r, App.theme.error.g, App.theme.error.b, 0.12)
                border.color: App.theme.error
                implicitHeight: errColumn.implicitHeight + 28
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 10
                    Icon { Layout.alignment: Qt.AlignTop; name: "error_outline"; color: App.theme.error }
                    ColumnLayout {
                        id: errColumn
                        Layout.fillWidth: true
                        Label { text: "发送失败"; color: App.theme.error; font.bold: true }
                        Label {
                            objectName: "sendErrorText"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: root.screenState.sendErrorText
                            color: App.theme.onSurface
                            font.pixelSize: 13
                        }
                    }
                }
            }
        }
    }

    // ---- send bar ----
    Rectangle {
        id: sendBar
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: main.visible
        height: visible ? barColumn.implicitHeight + 24 : 0
        color: App.theme.surface
        ColumnLayout {
            id: barColumn
            x: (sendBar.width - width) / 2
            y: 12
            width: Math.min(sendBar.width - 32, 720)
            spacing: 6
            ProgressBar {
                objectName: "sendProgress"
                Layout.fillWidth: true
                visible: root.screenState.sending
                indeterminate: !root.screenState.hasProgress
                value: root.screenState.progressFraction
            }
            Label {
                objectName: "sendProgressText"
                visible: root.screenState.sending
                text: root.screenState.progressMessage
                color: App.theme.secondaryText
                font.pixelSize: 12
            }
            RecFilledButton {
                id: sendButton
                objectName: "sendButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                enabled: root.screenState.canSend
                text: root.screenState.buttonText
                iconName: root.screenState.buttonIcon
                onClicked: root.screenState.send()
            }
        }
    }

    // ---- agent picker (bottom sheet) ----
    Drawer {
        id: agentSheet
        objectName: "agentSheet"
        property var rows: []
        edge: Qt.BottomEdge
        width: root.width
        height: Math.min(root.height * 0.7, sheetColumn.implicitHeight + 24)
        background: Rectangle { color: App.theme.surface; radius: 16 }
        ColumnLayout {
            id: sheetColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: "选择代理"
                    color: App.theme.onSurface
                    font.pixelSize: 18
                    font.bold: true
                }
                ToolButton {
                    Accessible.name: "关闭"
                    contentItem: Icon { name: "close"; color: App.theme.onSurface }
                    onClicked: agentSheet.close()
                }
            }
            // qmllint disable unqualified
            Repeater {
                model: agentSheet.rows
                delegate: ItemDelegate {
                    id: agentRow
                    Accessible.name: agentRow.modelData.name
                    Accessible.description: agentRow.modelData.onlineText
                    required property var modelData
                    Layout.fillWidth: true
                    onClicked: {
                        agentSheet.close()
                        root.screenState.chooseAgent(agentRow.modelData.id, agentRow.modelData.name)
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            width: 38; height: 38; radius: 19
                            color: App.theme.primary
                            clip: true
                            Image {
                                anchors.fill: parent
                                visible: agentRow.modelData.avatar !== ""
                                source: visible ? "data:image/png;base64," + agentRow.modelData.avatar : ""
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                            }
                            Label {
                                anchors.centerIn: parent
                                visible: agentRow.modelData.avatar === ""
                                text: agentRow.modelData.name.substring(0, 1)
                                color: "white"
                                font.bold: true
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                text: agentRow.modelData.name
                                color: App.theme.onSurface
                                font.weight: agentRow.modelData.current ? Font.DemiBold : Font.Normal
                            }
                            Label {
                                Layout.fillWidth: true
                                text: agentRow.modelData.onlineText
                                color: agentRow.modelData.online ? App.theme.success : App.theme.secondaryText
                                font.pixelSize: 12
                            }
                        }
                        Icon { visible: agentRow.modelData.current; name: "check"; color: App.theme.primary }
                    }
                }
            }
        }
    }

    // qmllint enable unqualified
    // ---- rename ----
    Dialog {
        id: renameDialog
        objectName: "renameDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 400, 420)
        modal: true
        title: "修改标题"
        background: DialogFrame {}
        Overlay.modal: Rectangle { color: App.theme.scrim }
        onOpened: renameField.forceActiveFocus()
        header: Label {
            padding: 24
            bottomPadding: 8
            text: renameDialog.title
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
        TextField {
            id: renameField
            objectName: "renameField"
            Accessible.name: "录音标题"
            width: renameDialog.availableWidth
            placeholderText: "输入录音标题"
            maximumLength: 40
            // Enter saves, as the button does.
            onAccepted: renameSave.clicked()
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            DialogButton {
                id: renameSave
                objectName: "renameSave"
                text: "保存"
                filled: true
                onClicked: {
                    renameDialog.close()
                    root.screenState.rename(renameField.text)
                }
            }
            DialogButton {
                text: "取消"
                onClicked: renameDialog.close()
            }
        }
    }

    RecConfirmDialog {
        id: deleteDialog
        objectName: "sendDelete"
        title: "删除录音"
        message: root.screenState.deleteText
        actionText: "删除"
        onConfirmed: root.screenState.deleteSession()
    }
}
