import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// Several attachments in one message: the text first, then 90 by 90 tiles, 6 apart, wrapping.
Column {
    id: root
    property string messageId
    property string text
    // One map per attachment: name, isImage, source, localPath, index.
    property var items: []
    property color textColor
    property real maxWidth: 300
    signal itemTapped(int index)
    spacing: 6
    width: Math.min(maxWidth, Math.max(textLabel.implicitWidth, Math.min(items.length, 3) * 96 - 6))

    Label {
        id: textLabel
        visible: root.text.length > 0
        width: Math.min(implicitWidth, root.maxWidth)
        text: root.text
        color: root.textColor
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        font.pixelSize: 14
    }
    Flow {
        width: root.width
        spacing: 6
        Repeater {
            model: root.items
            delegate: GridTile {
                required property var modelData
                item: modelData
            }
            onItemAdded: function (index, item) {
                const tile = item as GridTile
                tile.messageId = Qt.binding(function () { return root.messageId })
                tile.textColor = Qt.binding(function () { return root.textColor })
                tile.tapped.connect(function (i) { root.itemTapped(i) })
            }
        }
    }
}
