pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Agents
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// One speech: a system notice (centred, grey; a topic with "📢 新议题"), the host's bubble (right,
// accent) or an agent's bubble (left, with avatar and name); its content by kind. A long press or
// a right click asks before deleting it.
Item {
    id: bubbleRoot
    required property int index
    required property string speechId
    required property string speakerName
    required property string content
    required property int speechType
    required property var mediaUrl
    required property string bubbleKind
    required property string avatarBase64
    required property string mentionText
    required property string timeText
    required property string contentKind
    required property string fileName
    required property string fileTitle
    required property string sizeText
    required property string attachmentName
    required property bool attachmentIsImage
    required property MeetingRoomState roomState
    // The widest a bubble may be.
    property real maxBubbleWidth: Math.min(width * 0.88, 780)
    signal deleteRequested(string speechId)
    signal imageRequested(url fileUrl)

    readonly property bool hasMedia: mediaUrl !== null && mediaUrl !== undefined && String(mediaUrl).length > 0
    readonly property string mediaText: hasMedia ? String(mediaUrl) : ""

    objectName: "speech_" + speechId
    implicitHeight: (bubbleKind === "system" ? notice.implicitHeight : row.implicitHeight) + 12

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: bubbleRoot.deleteRequested(bubbleRoot.speechId)
        onPressAndHold: bubbleRoot.deleteRequested(bubbleRoot.speechId)
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onLongPressed: bubbleRoot.deleteRequested(bubbleRoot.speechId)
    }

    // ---- system notice ----
    Column {
        id: notice
        visible: bubbleRoot.bubbleKind === "system"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 6
        width: Math.min(bubbleRoot.width - 48, 600)
        spacing: 2
        Label {
            visible: bubbleRoot.speechType === 0
            anchors.horizontalCenter: parent.horizontalCenter
            text: "📢 新议题"
            color: "#9CA3AF"
            font.pixelSize: 11
        }
        Label {
            objectName: "noticeText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: bubbleRoot.content
            color: "#9CA3AF"
            font.pixelSize: 13
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: bubbleRoot.timeText
            color: "#9CA3AF"
            font.pixelSize: 10
        }
    }

    // ---- the host's and agents' bubbles ----
    Row {
        id: row
        visible: bubbleRoot.bubbleKind !== "system"
        anchors.top: parent.top
        anchors.topMargin: 6
        x: bubbleRoot.bubbleKind === "user" ? bubbleRoot.width - width - 12 : 12
        spacing: 8
        AgentAvatar {
            visible: bubbleRoot.bubbleKind === "agent"
            width: 28
            height: 28
            size: 28
            avatarBase64: bubbleRoot.avatarBase64
            name: bubbleRoot.speakerName
        }
        Rectangle {
            id: bubble
            objectName: "bubble"
            readonly property bool user: bubbleRoot.bubbleKind === "user"
            width: Math.min(bubbleRoot.maxBubbleWidth - (user ? 0 : 36), inner.implicitWidth + 24)
            height: inner.implicitHeight + 20
            color: user ? "#5E6FFF" : "#2D2D3A"
            radius: 16
            // The corner towards the speaker is sharp.
            Rectangle {
                width: 16
                height: 16
                color: bubble.color
                radius: 4
                anchors.bottom: parent.bottom
                anchors.left: bubble.user ? undefined : parent.left
                anchors.right: bubble.user ? parent.right : undefined
            }
            ColumnLayout {
                id: inner
                x: 12
                y: 10
                width: bubble.width - 24
                spacing: 4
                Label {
                    visible: !bubble.user
                    text: bubbleRoot.speakerName
                    color: "#8C7BB8"
                    font.pixelSize: 12
                    font.bold: true
                }
                SpeechContent {
                    Layout.fillWidth: true
                    Layout.maximumWidth: bubbleRoot.maxBubbleWidth - 60
                    tile: bubbleRoot
                }
                Label {
                    Layout.alignment: bubble.user ? Qt.AlignRight : Qt.AlignLeft
                    text: bubbleRoot.timeText
                    color: "white"
                    opacity: bubble.user ? 0.6 : 0.5
                    font.pixelSize: 10
                }
            }
        }
    }
}
