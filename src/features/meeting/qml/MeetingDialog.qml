import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// The frame of the meeting room's dialogs: a title, the content, and the buttons of the footer
// (right to left, the main one first).
Dialog {
    id: dialog
    property real preferredWidth: 340
    default property alias content: body.data
    property alias buttons: footerRow.data

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : preferredWidth, preferredWidth)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }

    header: Label {
        padding: 24
        bottomPadding: 8
        text: dialog.title
        color: App.theme.onSurface
        font.pixelSize: 20
        font.bold: true
        elide: Text.ElideRight
    }

    Column {
        id: body
        width: dialog.availableWidth
        spacing: 12
    }

    footer: Row {
        id: footerRow
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
    }
}
