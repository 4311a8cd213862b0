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

    function toBottom(animated) {
        if (!animated) {
            list.positionViewAtEnd()
            // Rows measured on the way change the content height: settle once more.
            settle.restart()
            return
        }
        scrollDelay.restart()
    }

    Timer {
        id: settle
        interval: 50
        onTriggered: list.positionViewAtEnd()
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
        onFinished: list.positionViewAtEnd()
    }

    Connections {
        target: list.screen
        function onScrollToBottomRequested(animated) { list.toBottom(animated) }
    }
}
