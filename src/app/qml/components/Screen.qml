import QtQuick
import QtQuick.Controls

// A page of the router: the matched route it shows, and its main button, which the short message at
// the bottom of the window must leave visible.
Page {
    property var page
    property Item mainAction: null
    // The page shows the short messages in its own layout (a form whose fields they must never
    // cover); the message at the bottom of the window then stays hidden.
    property bool showsMessagesInline: false
}
