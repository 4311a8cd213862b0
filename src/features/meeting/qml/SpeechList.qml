import QtQuick
import QtQuick.Controls
import LumenVale.Core
import LumenVale.Meeting

// The speeches, newest at the top; with paging, a footer after the oldest ("上拉加载更多" / "没有更早
// 的消息了", a spinner while loading). It follows new speeches while it is near the top.
ListView {
    id: list
    required property MeetingRoomState roomState
    property bool paging: true
    signal deleteRequested(string speechId)
    signal imageRequested(url fileUrl)

    objectName: "speechList"
    clip: true
    model: roomState.speeches
    reuseItems: true
    cacheBuffer: 600
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    // Delegates and the footer reach the list through the attached view (they are components of
    // their own, created by the list).
    delegate: SpeechBubble {
        width: ListView.view.width
        roomState: (ListView.view as SpeechList).roomState
        onDeleteRequested: function (id) { list.deleteRequested(id) }
        onImageRequested: function (fileUrl) { list.imageRequested(fileUrl) }
    }

    footer: Item {
        id: footer
        readonly property SpeechList owner: ListView.view as SpeechList
        readonly property bool loading: owner !== null && owner.roomState.loadingMore
        width: owner ? owner.width : 0
        height: owner && owner.paging && owner.count > 0 ? 40 : 0
        visible: height > 0
        BusyIndicator {
            anchors.centerIn: parent
            width: 20
            height: 20
            padding: 0
            running: footer.loading
            visible: running
        }
        Label {
            objectName: "speechListFooter"
            anchors.centerIn: parent
            visible: !footer.loading
            text: footer.owner ? footer.owner.roomState.footerText : ""
            color: "#9CA3AF"
            font.pixelSize: 12
        }
    }

    Label {
        objectName: "speechListEmpty"
        anchors.centerIn: parent
        visible: list.count === 0 && list.paging
        text: "等待发言..."
        color: "#9CA3AF"
    }

    onContentYChanged: roomState.topDistance = contentY - originY
    onMovementEnded: {
        if (paging)
            roomState.scrollSettled(contentY - originY, Math.max(0, contentHeight - height))
    }

    NumberAnimation {
        id: toTop
        target: list
        property: "contentY"
        duration: 200
        easing.type: Easing.OutCubic
    }
    Connections {
        target: list.roomState
        function onScrollToTopRequested() {
            if (!list.paging)
                return
            toTop.to = list.originY
            toTop.restart()
        }
    }
}
