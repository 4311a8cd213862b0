import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// The conversation, newest at the bottom: the rows come newest first and are laid out from the
// bottom up, so the newest end is a fixed position (however tall the rows above it) and a message
// arriving there pushes the older ones up without moving the view. A day separator sits above the
// oldest message of each day (the row says so). The list tells the screen's state where it is
// (which pages in older messages near the top) and moves to the newest end when the state asks.
MessageListBase {
    id: list
    objectName: "messageList"

    clip: true
    reuseItems: true
    cacheBuffer: 600
    verticalLayoutDirection: ListView.BottomToTop
    boundsBehavior: Flickable.StopAtBounds
    model: screen ? screen.messages : null
    delegate: MessageBubble {}
    ScrollBar.vertical: ScrollBar {}

    // Laid out bottom-up, the newest row's position is exact whenever it is near the view, so the
    // newest end is known exactly where it matters.
    readonly property real newestY: originY + contentHeight - height
    readonly property real bottomDistance: Math.max(0, newestY - contentY)
    readonly property real topDistance: Math.max(0, contentY - originY)
    onBottomDistanceChanged: if (screen) screen.bottomDistance = bottomDistance
    onTopDistanceChanged: if (screen) screen.topDistance = topDistance

    function toBottom(animated) {
        if (!animated) {
            scroll.stop()
            list.positionViewAtBeginning()
            return
        }
        scrollDelay.restart()
    }

    // Shows a message's row in the middle of the view and marks it for a moment.
    function showMessage(row, messageId) {
        scrollDelay.stop()
        scroll.stop()
        list.positionViewAtIndex(row, ListView.Center)
        list.flashMessageId = messageId
        flashEnd.restart()
    }

    Timer {
        id: flashEnd
        interval: 2000
        onTriggered: list.flashMessageId = ""
    }

    Timer {
        id: scrollDelay
        interval: 100
        onTriggered: {
            scroll.to = list.newestY
            scroll.restart()
        }
    }
    NumberAnimation {
        id: scroll
        target: list
        property: "contentY"
        duration: 200
        easing.type: Easing.OutCubic
        onFinished: list.positionViewAtBeginning()
    }

    Connections {
        target: list.screen
        function onScrollToBottomRequested(animated) { list.toBottom(animated) }
    }
}
