import QtQuick
import LumenVale.Chat

// What the message list offers its rows: the screen's state, the agent's name and avatar, and the
// request for a message's menu. (The rows name this type, the list builds on it.)
ListView {
    property ChatScreenState screen
    property string agentName
    property string avatarBase64
    // The message a search opened the conversation at, marked for a moment.
    property string flashMessageId
    signal menuRequested(string messageId, rect box)
    // A secondary click on an image or a file card, at (x, y) in window coordinates.
    signal attachmentMenuRequested(string messageId, real x, real y)
    // The whole text of a Markdown message whose bubble shows only its start.
    signal fullTextRequested(string messageId)
}
