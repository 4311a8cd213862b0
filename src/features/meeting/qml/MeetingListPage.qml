import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// The meeting list, the second tab of the shell: the recordings entry card, then one card per
// room (newest first) or the empty view; a pull-down reloads; the add button opens the create
// screen.
Page {
    id: root
    objectName: "meetingListPage"
    readonly property MeetingListModel meetings: MeetingListModel {}
    // The floating add button: short messages must leave it visible.
    readonly property Item mainAction: addButton
    readonly property real pullDistance: 72
    // Shown on its own ("/meetings") rather than as a tab: a back arrow.
    property bool showBack: false

    background: Rectangle {
        color: App.theme.background
    }

    header: ToolBar {
        Material.background: App.theme.surface
        Material.elevation: 0
        height: 60
        ToolButton {
            objectName: "backButton"
            Accessible.name: "返回"
            visible: root.showBack
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
            onClicked: App.router.popOr("/")
        }
        Label {
            objectName: "meetingListTitle"
            anchors.centerIn: parent
            text: "会议列表"
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
    }

    BusyIndicator {
        objectName: "meetingListLoading"
        anchors.centerIn: parent
        running: root.meetings.status === MeetingListModel.Loading
        visible: running
    }

    ColumnLayout {
        objectName: "meetingListError"
        anchors.centerIn: parent
        visible: root.meetings.status === MeetingListModel.Error
        spacing: 12
        Icon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 48; color: App.theme.error }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 48
            text: root.meetings.errorText
            color: App.theme.onSurface
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Button {
            objectName: "meetingListRetry"
            Layout.alignment: Qt.AlignHCenter
            text: "重试"
            highlighted: true
            onClicked: root.meetings.reload()
        }
    }

    ListView {
        id: list
        objectName: "meetingList"
        anchors.fill: parent
        visible: root.meetings.status === MeetingListModel.List
        model: root.meetings
        spacing: 10
        topMargin: 12
        bottomMargin: 96
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}
        header: Column {
            width: ListView.view ? ListView.view.width : 0
            spacing: 10
            bottomPadding: 10
            RecordingEntryCard {
                objectName: "recordingEntryCard"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width - 32, App.theme.readableWidth)
            }
            Column {
                objectName: "meetingListEmpty"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: ListView.view ? ListView.view.count === 0 : false
                topPadding: 48
                spacing: 8
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "meeting_room"
                    size: 64
                    color: App.theme.secondaryText
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "暂无会议"
                    color: App.theme.onSurface
                    font.pixelSize: 18
                    font.bold: true
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "点击右下角按钮创建新会议"
                    color: App.theme.secondaryText
                }
            }
        }
        delegate: MeetingCard {
            width: ListView.view.width
            listModel: ListView.view.model
        }
        onDragEnded: {
            if (-verticalOvershoot >= root.pullDistance)
                root.meetings.reload()
        }
    }

    AbstractButton {
        id: addButton
        objectName: "createMeetingButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: 56
        height: 56
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: "创建会议"
        Accessible.name: "创建会议"
        onClicked: App.router.push("/meetings/create")
        background: Rectangle {
            radius: 28
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: App.theme.gradientStart }
                GradientStop { position: 1; color: App.theme.gradientEnd }
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: "white"
                opacity: addButton.pressed ? 0.18 : (addButton.hovered ? 0.08 : 0)
            }
        }
        contentItem: Icon { name: "add"; color: "white"; size: 28 }
    }
}
