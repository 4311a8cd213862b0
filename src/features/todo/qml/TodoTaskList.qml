import QtQuick
import QtQuick.Controls
import LumenVale.Todo

// The filtered tasks, 8 pixels apart, with room below the last one for the add button. The tiles'
// requests come out as the list's signals; releaseSwipes() slides back a tile held aside by a swipe
// (the delete confirmation was answered).
ListView {
    id: list
    signal toggleRequested(string id)
    signal openRequested(string id)
    signal deleteRequested(string id)
    signal swipesReleased()

    function releaseSwipes() { swipesReleased() }

    spacing: 8
    clip: true
    reuseItems: true
    footer: Item { width: 1; height: 88 }
    boundsBehavior: Flickable.DragOverBounds
    delegate: TodoTile {
        id: tileItem
        width: ListView.view.width
        ListView.onReused: tileItem.release()
        onToggleRequested: (id) => (ListView.view as TodoTaskList).toggleRequested(id)
        onOpenRequested: (id) => (ListView.view as TodoTaskList).openRequested(id)
        onDeleteRequested: (id) => (ListView.view as TodoTaskList).deleteRequested(id)
        Connections {
            target: tileItem.ListView.view as TodoTaskList
            function onSwipesReleased() { tileItem.release() }
        }
    }
}
