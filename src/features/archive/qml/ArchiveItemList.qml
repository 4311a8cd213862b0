import QtQuick
import QtQuick.Controls
import LumenVale.Archive
import LumenVale.Core

// An agent's archived items: one tile per item, 88 of space after the last; a tap or a long press
// comes out as the list's signals. Pulling the list down past its top asks for a reload.
ListView {
    id: list
    property bool selectionMode: false
    signal itemTapped(string id)
    signal itemHeld(string id)
    signal itemDeleteRequested(string id)
    signal refreshRequested()
    clip: true
    reuseItems: true
    boundsBehavior: Flickable.DragOverBounds
    onDragEnded: if (verticalOvershoot < -64) list.refreshRequested()
    ScrollBar.vertical: ScrollBar {}
    footer: Item { width: 1; height: 88 }
    delegate: ArchiveItemTile {
        id: tileItem
        // The readable column of the tabs, centred on a wide window.
        width: Math.min(ListView.view.width, App.theme.readableWidth)
        x: (ListView.view.width - width) / 2
        selectionMode: (tileItem.ListView.view as ArchiveItemList).selectionMode
        onOpened: (id) => (tileItem.ListView.view as ArchiveItemList).itemTapped(id)
        onHeld: (id) => (tileItem.ListView.view as ArchiveItemList).itemHeld(id)
        onDeleteRequested: (id) => (tileItem.ListView.view as ArchiveItemList).itemDeleteRequested(id)
    }
}
