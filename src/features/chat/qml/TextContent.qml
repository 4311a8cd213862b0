import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// Plain text with its web addresses as links (rich text from the screen's rules); selectable.
TextEdit {
    id: root
    objectName: "bubbleText"
    Accessible.role: Accessible.StaticText
    Accessible.name: root.plainText
    property string plainText
    // The text with links as rich text; "" when it has none.
    property string html
    property real maxWidth: 300
    signal linkOpened(string url)

    width: Math.min(implicitWidth, maxWidth)
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
    textFormat: html.length > 0 ? TextEdit.RichText : TextEdit.PlainText
    text: html.length > 0 ? html : plainText
    font.pixelSize: 14
    selectionColor: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.35)
    onLinkActivated: function (link) { root.linkOpened(link) }

    HoverHandler {
        cursorShape: root.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
