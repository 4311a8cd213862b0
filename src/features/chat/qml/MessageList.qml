import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// The conversation, oldest at the top and newest at the bottom, a day separator above the first
// message of each day. It tells the screen's state where it is (which pages in older messages
// near the top) and moves to the newest end when the state asks.
MessageListBase {
    id: list
    objectName: "messageList"

    clip: true
    reuseItems: true
    cacheBuffer: 600
    boundsBehavior: Flickable.StopAtBounds
    model: screen ? screen.messages : null
    delegate: MessageBubble {}
    section.property: "dayKey"
    section.criteria: ViewSection.FullString
    section.delegate: DateSeparator {}
    ScrollBar.vertical: ScrollBar {}

    readonly property real bottomDistance: Math.max(0, originY + contentHeight - height - contentY)
    readonly property real topDistance: Math.max(0, contentY - originY)
    onBottomDistanceChanged: if (screen) screen.bottomDistance = bottomDistance
    onTopDistanceChanged: if (screen) screen.topDistance = topDistance

    // Kept at the newest end while the rows below the view are measured, pictures arrive or the
    // window changes size, until the user moves the list.
    property bool pinned: false
    onMovementStarted: pinned = false
    onMovementEnded: pinned = bottomDistance < 4
    onContentHeightChanged: if (pinned && !scroll.running) repin.restart()
    onHeightChanged: if (pinned && !scroll.running) repin.restart()

    Timer {
        id: repin
        interval: 0
        onTriggered: list.positionViewAtEnd()
    }

    function toBottom(animated) {
        if (!animated) {
            list.pinned = true
            list.positionViewAtEnd()
            return
        }
        scrollDelay.restart()
    }

    Timer {
        id: scrollDelay
        interval: 100
        onTriggered: {
            scroll.to = Math.max(list.originY, list.originY + list.contentHeight - list.height)
            scroll.restart()
        }
    }
    NumberAnimation {
        id: scroll
        target: list
        property: "contentY"
        duration: 200
        easing.type: Easing.OutCubic
        onFinished: {
            list.positionViewAtEnd()
            list.pinned = true
        }
    }

    Connections {
        target: list.screen
        function onScrollToBottomRequested(animated) { list.toBottom(animated) }
    }
}
