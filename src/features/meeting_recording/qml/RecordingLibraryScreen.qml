import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.MeetingRecording

// "/recordings": every stored recording, newest first, with export and delete.
Screen {
    id: root
    objectName: "recordingLibraryScreen"
    readonly property RecordingLibraryScreenState screenState: RecordingLibraryScreenState {}
    property string pendingDeleteId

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
            text: "会议录音"
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
        ToolButton {
            objectName: "refreshLibraryButton"
            anchors.right: newRecordingButton.left
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.text: "刷新"
            Accessible.name: "刷新"
            ToolTip.visible: hovered
            contentItem: Icon { name: "refresh"; color: App.theme.onSurface }
            onClicked: root.screenState.refresh()
        }
        ToolButton {
            id: newRecordingButton
            objectName: "newRecordingButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.text: "开始新录音"
            Accessible.name: "开始新录音"
            ToolTip.visible: hovered
            contentItem: Icon { name: "mic"; color: App.theme.onSurface }
            onClicked: App.router.push("/recordings/record")
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: root.screenState.loading
        visible: running
    }

    ColumnLayout {
        objectName: "libraryError"
        anchors.centerIn: parent
        visible: root.screenState.hasError
        spacing: 12
        Icon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; color: App.theme.error; size: 48 }
        Label { text: root.screenState.errorText; color: App.theme.onSurface }
        Button { Layout.alignment: Qt.AlignHCenter; text: "重试"; onClicked: root.screenState.refresh() }
    }

    ColumnLayout {
        objectName: "libraryEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: root.screenState.isEmpty
        spacing: 12
        Icon { Layout.alignment: Qt.AlignHCenter; name: "mic_none"; color: App.theme.secondaryText; size: 72 }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "暂无录音"
            color: App.theme.onSurface
            font.pixelSize: 18
            font.bold: true
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "开会时点击开始录音，结束后可交给代理整理纪要"
            color: App.theme.secondaryText
        }
        RecFilledButton {
            objectName: "emptyStartButton"
            Layout.alignment: Qt.AlignHCenter
            text: "开始录音"
            iconName: "mic"
            onClicked: App.router.push("/recordings/record")
        }
    }

    ListView {
        id: list
        objectName: "recordingList"
        anchors.fill: parent
        anchors.topMargin: 12
        visible: !root.screenState.isEmpty && !root.screenState.loading && !root.screenState.hasError
        model: root.screenState.cards
        spacing: 8
        clip: true
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}
        // Pulling down past the top refreshes the library.
        onDragEnded: if (contentY < -60) root.screenState.refresh()
        delegate: Item {
            id: row
            required property int index
            required property string sessionId
            required property string title
            required property string statusLabel
            required property string statusColor
            required property string infoLine
            required property string sentTo
            required property bool isActive
            required property string target
            required property string deleteText
            width: ListView.view.width
            height: card.implicitHeight
            RecordingCard {
                id: card
                x: (row.width - width) / 2
                width: Math.min(row.width - 32, App.theme.readableWidth)
                sessionId: row.sessionId
                title: row.title
                statusLabel: row.statusLabel
                statusColor: row.statusColor
                infoLine: row.infoLine
                sentTo: row.sentTo
                isActive: row.isActive
                target: row.target
                deleteText: row.deleteText
                onExportRequested: (id) => root.screenState.exportSession(id)
                onDeleteRequested: (id, question) => {
                    root.pendingDeleteId = id
                    deleteDialog.question = question
                    deleteDialog.open()
                }
            }
        }
    }

    RecConfirmDialog {
        id: deleteDialog
        objectName: "recordingDelete"
        property string question
        title: "删除录音"
        message: question
        actionText: "删除"
        onConfirmed: root.screenState.deleteSession(root.pendingDeleteId)
    }
}
