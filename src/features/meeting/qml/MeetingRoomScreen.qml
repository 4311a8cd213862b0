import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// One meeting room ("/meeting/:id"): loading, the error, or the view of the room's status — waiting
// while it prepares, the live room while it runs, the summary with the record once it has ended.
Screen {
    id: root
    objectName: "meetingRoomScreen"
    readonly property MeetingRoomState roomState: MeetingRoomState {
        meetingId: root.page ? root.page.params.id : ""
        width: root.width
    }
    mainAction: views.item && root.roomState.view === "active" ? (views.item as LiveView).sendButton : null

    background: Rectangle {
        color: App.theme.background
    }

    header: ToolBar {
        objectName: "meetingRoomAppBar"
        Material.background: App.theme.surface
        height: 56
        ToolButton {
            objectName: "backButton"
            Accessible.name: "返回"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
            // Back to the meetings tab (the page under the room, or the shell on that tab).
            onClicked: App.backToTab(1)
        }
        Label {
            anchors.centerIn: parent
            text: "会议室"
            color: App.theme.onSurface
            font.pixelSize: 18
            font.bold: true
        }
    }

    BusyIndicator {
        objectName: "roomLoading"
        anchors.centerIn: parent
        running: root.roomState.view === "loading"
        visible: running
    }
    Label {
        objectName: "roomError"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 48)
        visible: root.roomState.view === "error"
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        text: root.roomState.errorText
        color: App.theme.secondaryText
    }

    // The view of the room's status, made with the room state as its initial property.
    Loader {
        id: views
        readonly property string file: root.roomState.view === "preparing" ? "PreparingView.qml"
                                       : root.roomState.view === "active" ? "LiveView.qml"
                                       : root.roomState.view === "ended" ? "EndedView.qml" : ""
        function show() {
            if (file.length === 0)
                source = ""
            else
                setSource(file, { roomState: root.roomState })
        }
        anchors.fill: parent
        onFileChanged: show()
        Component.onCompleted: show()
    }
    Connections {
        target: views.item as PreparingView
        function onNominateRequested(id, name) { nominateDialog.openFor(id, name) }
    }
    Connections {
        target: views.item as LiveView
        function onNominateRequested(id, name) { nominateDialog.openFor(id, name) }
        function onDeleteRequested(id) { deleteDialog.openFor(id) }
        function onImageRequested(fileUrl) { imageViewer.show(fileUrl) }
    }
    Connections {
        target: views.item as EndedView
        function onDeleteRequested(id) { deleteDialog.openFor(id) }
        function onImageRequested(fileUrl) { imageViewer.show(fileUrl) }
    }

    NominateDialog {
        id: nominateDialog
        onNominated: function (id, text) { root.roomState.nominate(id, text) }
    }
    ConfirmActionDialog {
        id: deleteDialog
        property string speechId
        function openFor(id) {
            speechId = id
            open()
        }
        objectName: "deleteSpeechDialog"
        title: "删除消息"
        question: "确定要删除这条会议消息吗？此操作不可撤销。"
        actionText: "删除"
        onConfirmed: root.roomState.removeSpeech(speechId)
    }
    // The application's shared viewers: a picture with zoom, a Markdown page, a plain text page.
    ImageViewer { id: imageViewer }
    MarkdownViewer { id: markdownViewer }
    TextViewer { id: textViewer }
    Connections {
        target: root.roomState
        function onTextPreviewRequested(title, text, markdown) {
            if (markdown)
                markdownViewer.show(title, text)
            else
                textViewer.show(title, text)
        }
    }
}
