import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Archive

// One agent's archive ("/archive/:id?name="): the direction filter and the file-name search, the
// items in the chosen order, opening an item, and deleting a selection.
Screen {
    id: root
    objectName: "agentArchiveScreen"
    readonly property AgentArchiveScreenState archive: AgentArchiveScreenState {
        agent: root.page ? root.page.params.id : ""
        name: root.page ? (root.page.params.name ?? "") : ""
    }

    background: Rectangle { color: App.theme.background }

    // After the first frame: no name filter, then load.
    Timer {
        interval: 0
        running: true
        onTriggered: root.archive.opened()
    }

    header: ToolBar {
        objectName: "archiveAppBar"
        Material.background: App.theme.surface
        height: 60
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 8
            spacing: 4
            ToolButton {
                objectName: root.archive.selectionMode ? "archiveSelectionClose" : "archiveBack"
                Accessible.name: root.archive.selectionMode ? "退出选择" : "返回"
                contentItem: Icon { name: root.archive.selectionMode ? "close" : "arrow_back"; color: App.theme.onSurface }
                onClicked: root.archive.selectionMode ? root.archive.leaveSelection() : App.router.popOr("/")
            }
            Label {
                objectName: "archiveTitle"
                Layout.fillWidth: true
                text: root.archive.selectionMode ? root.archive.selectionTitle : root.archive.name
                elide: Text.ElideRight
                color: App.theme.onSurface
                font.pixelSize: 18
                font.bold: true
            }
            Button {
                objectName: "archiveSelectAll"
                visible: root.archive.selectionMode
                flat: true
                text: root.archive.selectAllText
                onClicked: root.archive.toggleSelectAll()
            }
            ToolButton {
                objectName: "archiveSort"
                visible: !root.archive.selectionMode
                ToolTip.text: "排序"
                Accessible.name: "排序"
                ToolTip.visible: hovered
                contentItem: Icon { name: "sort"; color: App.theme.onSurface }
                onClicked: sortMenu.popup()
                Menu {
                    id: sortMenu
                    // Keeps clear of the window's edge.
                    margins: 12
                    ArchiveSortItem {
                        objectName: "archiveSort0"
                        text: "时间倒序（最新优先）"
                        current: root.archive.sortMode === 0
                        onTriggered: root.archive.setSortMode(0)
                    }
                    ArchiveSortItem {
                        objectName: "archiveSort1"
                        text: "时间正序（最早优先）"
                        current: root.archive.sortMode === 1
                        onTriggered: root.archive.setSortMode(1)
                    }
                    ArchiveSortItem {
                        objectName: "archiveSort2"
                        text: "大小倒序（大文件优先）"
                        current: root.archive.sortMode === 2
                        onTriggered: root.archive.setSortMode(2)
                    }
                    ArchiveSortItem {
                        objectName: "archiveSort3"
                        text: "文件名排序"
                        current: root.archive.sortMode === 3
                        onTriggered: root.archive.setSortMode(3)
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Filter bar: direction and file-name search.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: App.theme.readableWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 12
            spacing: 10
            Row {
                objectName: "archiveDirection"
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                ArchiveSegment {
                    objectName: "archiveDirection0"
                    text: "全部"
                    chosen: root.archive.direction === 0
                    onClicked: root.archive.setDirection(0)
                }
                ArchiveSegment {
                    objectName: "archiveDirection1"
                    text: "我发出的"
                    chosen: root.archive.direction === 1
                    onClicked: root.archive.setDirection(1)
                }
                ArchiveSegment {
                    objectName: "archiveDirection2"
                    text: "接收的"
                    chosen: root.archive.direction === 2
                    onClicked: root.archive.setDirection(2)
                }
            }
            TextField {
                id: search
                objectName: "archiveSearch"
                Accessible.name: "按文件名搜索档案"
                Layout.fillWidth: true
                placeholderText: "按文件名搜索档案"
                leftPadding: 40
                rightPadding: 40
                onTextChanged: root.archive.setNameFilter(text)
                Icon {
                    anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                    name: "search"
                    size: 20
                    color: App.theme.secondaryText
                }
                ToolButton {
                    objectName: "archiveSearchClear"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    visible: search.text.length > 0
                    ToolTip.text: "清除搜索"
                    Accessible.name: "清除搜索"
                    ToolTip.visible: hovered
                    contentItem: Icon { name: "clear"; size: 20; color: App.theme.secondaryText }
                    onClicked: {
                        search.text = ""
                        root.archive.setNameFilter("")
                    }
                }
            }
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: root.archive.body === "loading"
                running: visible
            }
            Column {
                objectName: "agentArchiveError"
                anchors.centerIn: parent
                visible: root.archive.body === "error"
                spacing: 12
                Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 48; color: App.theme.error }
                Label {
                    objectName: "agentArchiveErrorText"
                    width: Math.min(body.width - 48, 420)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WrapAnywhere
                    text: root.archive.errorText
                    color: App.theme.onSurface
                }
                Button {
                    objectName: "agentArchiveRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    text: "重试"
                    onClicked: root.archive.load()
                }
            }
            Column {
                objectName: "agentArchiveEmpty"
                anchors.centerIn: parent
                visible: root.archive.body === "empty"
                spacing: 12
                Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "folder_open"; size: 56; color: App.theme.secondaryText }
                Label {
                    objectName: "agentArchiveEmptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: root.archive.emptyText
                    color: App.theme.secondaryText
                    font.pixelSize: 14
                    lineHeight: 1.3
                }
            }
            ArchiveItemList {
                id: list
                objectName: "agentArchiveList"
                anchors.fill: parent
                visible: root.archive.body === "list" || root.archive.body === "empty"
                model: root.archive.rows
                selectionMode: root.archive.selectionMode
                onItemTapped: (id) => root.archive.tap(id)
                onItemHeld: (id) => root.archive.longPress(id)
                onItemDeleteRequested: (id) => {
                    root.archive.selectOnly(id)
                    confirmDialog.open()
                }
                onRefreshRequested: root.archive.load()
            }
        }

        // Selection bar.
        Rectangle {
            objectName: "archiveSelectionBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            visible: root.archive.selectionMode
            color: App.theme.surface
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 16
                Label {
                    objectName: "archiveSelectionCount"
                    Layout.fillWidth: true
                    text: root.archive.selectionBarText
                    color: App.theme.onSurface
                    font.pixelSize: 15
                }
                Button {
                    id: deleteButton
                    objectName: "archiveDelete"
                    enabled: root.archive.selectedShown > 0
                    text: "删除"
                    background: Rectangle {
                        implicitWidth: 96
                        implicitHeight: 40
                        radius: 20
                        color: "#EF4444"
                        opacity: deleteButton.enabled ? (deleteButton.pressed ? 0.85 : 1) : 0.4
                    }
                    contentItem: Row {
                        spacing: 6
                        Icon { name: "delete"; size: 18; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                        Label { text: deleteButton.text; color: "white"; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
                    }
                    onClicked: confirmDialog.open()
                }
            }
        }
    }

    Dialog {
        id: confirmDialog
        objectName: "archiveDeleteConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 48 : 400, 420)
        modal: true
        background: DialogFrame {}
        Overlay.modal: Rectangle { color: App.theme.scrim }
        header: Label {
            text: "删除档案"
            padding: 24
            bottomPadding: 8
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
        Label {
            objectName: "archiveDeleteConfirmText"
            width: confirmDialog.availableWidth
            wrapMode: Text.Wrap
            text: confirmDialog.visible ? root.archive.confirmText() : ""
            color: App.theme.onSurface
            font.pixelSize: 15
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            padding: 16
            DialogButton {
                id: confirmDelete
                objectName: "archiveDeleteConfirmButton"
                text: "删除"
                contentItem: Label {
                    text: confirmDelete.text
                    color: "#EF4444"
                    font.pixelSize: 14
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    confirmDialog.close()
                    root.archive.deleteSelected()
                }
            }
            DialogButton {
                objectName: "archiveDeleteCancel"
                text: "取消"
                onClicked: confirmDialog.close()
            }
        }
    }

    AttachmentActionsHost {
        actions: root.archive.actions
    }
}
