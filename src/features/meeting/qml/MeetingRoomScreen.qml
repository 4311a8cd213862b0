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
        Behavior on color { ColorAnimation { duration: App.theme.animationMs } }
    }

    header: ToolBar {
        objectName: "meetingRoomAppBar"
        Material.background: App.theme.surface
        height: 56
        ToolButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
            onClicked: App.router.go("/")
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

    Component {
        id: preparing
        PreparingView {
            roomState: root.roomState
            onNominateRequested: function (id, name) { nominateDialog.openFor(id, name) }
        }
    }
    Component {
        id: live
        LiveView {
            roomState: root.roomState
            onNominateRequested: function (id, name) { nominateDialog.openFor(id, name) }
            onDeleteRequested: function (id) { deleteDialog.openFor(id) }
            onImageRequested: function (fileUrl) { imageViewer.show(fileUrl) }
        }
    }
    Component {
        id: ended
        EndedView {
            roomState: root.roomState
            onDeleteRequested: function (id) { deleteDialog.openFor(id) }
            onImageRequested: function (fileUrl) { imageViewer.show(fileUrl) }
        }
    }
    Loader {
        id: views
        anchors.fill: parent
        sourceComponent: root.roomState.view === "preparing" ? preparing
                         : root.roomState.view === "active" ? live
                         : root.roomState.view === "ended" ? ended : null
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
    TextPreviewDialog { id: textPreview }
    MeetingImageViewer { id: imageViewer }
    Connections {
        target: root.roomState
        function onTextPreviewRequested(title, text, markdown) { textPreview.show(title, text, markdown) }
    }
}
