import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Archive

// One archived image or file: the thumbnail or the kind's icon, the name, the direction badge and
// the time, and the size (or, in selection mode, the selection mark).
ItemDelegate {
    id: tile
    required property string itemId
    required property string fileName
    required property bool isImage
    required property string imageSource
    required property string kindColor
    required property string kindSymbol
    required property string kindAsset
    required property string sizeText
    required property string timeText
    required property bool fromUser
    required property bool selected
    property bool selectionMode: false
    signal opened(string id)
    signal held(string id)
    signal deleteRequested(string id)

    objectName: "archiveItem_" + itemId
    Accessible.name: tile.fileName
    Accessible.description: tile.sizeText + "，" + tile.timeText
    Accessible.checkable: tile.selectionMode
    Accessible.checked: tile.selected
    height: 80
    readonly property color tint: tile.kindColor.length > 0 ? tile.kindColor : App.theme.primary
    onClicked: tile.opened(tile.itemId)
    onPressAndHold: tile.held(tile.itemId)

    // A right click offers what a long press leads to, as the todo list does.
    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: !tile.selectionMode
        onTapped: (eventPoint) => contextMenu.popup(eventPoint.position.x, eventPoint.position.y)
    }
    Menu {
        id: contextMenu
        objectName: "archiveContextMenu"
        MenuItem {
            objectName: "archiveMenuOpen"
            text: "打开"
            onTriggered: tile.opened(tile.itemId)
        }
        MenuItem {
            objectName: "archiveMenuSelect"
            text: "选择"
            onTriggered: tile.held(tile.itemId)
        }
        MenuItem {
            objectName: "archiveMenuDelete"
            text: "删除"
            onTriggered: tile.deleteRequested(tile.itemId)
        }
    }

    background: Rectangle {
        color: tile.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.08)
                             : (tile.hovered ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.04) : "transparent")
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 88 }
            height: 1
            color: App.theme.onSurface
            opacity: 0.08
        }
    }

    contentItem: Item {
        Rectangle {
            id: lead
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            width: 56
            height: 56
            radius: 8
            clip: true
            color: tile.isImage ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.12)
            Image {
                id: thumb
                anchors.fill: parent
                visible: tile.isImage && status === Image.Ready
                source: tile.isImage ? tile.imageSource : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                sourceSize.width: 112
                sourceSize.height: 112
            }
            Icon {
                anchors.centerIn: parent
                visible: tile.isImage && thumb.status === Image.Error
                name: "broken_image"
                size: 28
                color: App.theme.secondaryText
            }
            Image {
                id: kindIcon
                anchors.centerIn: parent
                width: 34
                height: 34
                visible: !tile.isImage && status === Image.Ready
                source: tile.isImage ? "" : "qrc:/" + tile.kindAsset
                sourceSize.width: 68
                sourceSize.height: 68
            }
            Icon {
                anchors.centerIn: parent
                visible: !tile.isImage && kindIcon.status !== Image.Ready
                name: tile.kindSymbol
                size: 30
                color: tile.tint
            }
        }
        Column {
            anchors { left: lead.right; leftMargin: 14; right: trailing.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            spacing: 6
            Label {
                objectName: "archiveItemName"
                width: parent.width
                text: tile.fileName
                elide: Text.ElideMiddle
                color: App.theme.onSurface
                font.pixelSize: 15
            }
            Row {
                spacing: 8
                Rectangle {
                    id: badgeBox
                    readonly property color badge: tile.fromUser ? "#10B981" : "#3B82F6"
                    readonly property color badgeText: App.theme.textTone(badge, App.theme.isDark)
                    width: badgeRow.implicitWidth + 10
                    height: 20
                    radius: 4
                    color: Qt.rgba(badge.r, badge.g, badge.b, 0.12)
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 2
                        Icon {
                            name: tile.fromUser ? "arrow_upward" : "arrow_downward"
                            size: 12
                            color: badgeBox.badgeText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            text: tile.fromUser ? "发出" : "接收"
                            color: badgeBox.badgeText
                            font.pixelSize: 11
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                Label {
                    text: tile.timeText
                    color: App.theme.secondaryText
                    font.pixelSize: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        Item {
            id: trailing
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            width: tile.selectionMode ? 28 : sizeLabel.implicitWidth
            height: 28
            Label {
                id: sizeLabel
                objectName: "archiveItemSize"
                anchors.verticalCenter: parent.verticalCenter
                visible: !tile.selectionMode
                text: tile.sizeText
                color: App.theme.secondaryText
                font.pixelSize: 12
            }
            Icon {
                anchors.centerIn: parent
                visible: tile.selectionMode
                name: tile.selected ? "check_circle" : "radio_button_unchecked"
                color: tile.selected ? App.theme.primary : App.theme.secondaryText
            }
        }
    }
}
