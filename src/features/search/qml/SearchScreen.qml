import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Search

// Message search ("/search", or "/search?agent=" for one conversation; "q=" fills the field): the field, results as
// the user types, and a result opens its conversation at that message. Down and Up move through
// the results, Enter opens the one selected (the first when none is).
Screen {
    id: root
    objectName: "searchScreen"
    readonly property SearchScreenState search: SearchScreenState {
        agent: root.page ? (root.page.params.agent ?? "") : ""
    }

    background: Rectangle {
        color: App.theme.background
    }

    // The results (and the field above them) keep a readable width on a wide window.
    readonly property real columnWidth: App.theme.readableWidth

    function open(index) {
        const location = root.search.locationOf(index)
        if (location.length > 0)
            App.router.push(location)
    }

    // Typing goes straight into the field.
    Timer {
        interval: 0
        running: true
        onTriggered: field.forceActiveFocus()
    }

    header: ToolBar {
        objectName: "searchAppBar"
        Material.background: App.theme.surface
        height: 64
        Item {
            id: bar
            anchors.fill: parent
            ToolButton {
                id: back
                objectName: "searchBack"
                Accessible.name: "返回"
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
                onClicked: App.router.popOr("/")
            }
            // Above the results' column; never under the back button.
            Rectangle {
                width: Math.min(bar.width - back.width - 24, root.columnWidth)
                x: Math.max(back.x + back.width + 8, (bar.width - width) / 2)
                anchors.verticalCenter: parent.verticalCenter
                height: 42
                radius: 21
                color: App.theme.isDark ? "#21262D" : "#F1F3F6"
                border.width: field.activeFocus ? 1 : 0
                border.color: App.theme.primary
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 4
                    spacing: 6
                    Icon { name: "search"; size: 20; color: App.theme.secondaryText }
                    TextField {
                        id: field
                        objectName: "searchField"
                        Accessible.name: root.search.title
                        Layout.fillWidth: true
                        placeholderText: root.search.title
                        color: App.theme.onSurface
                        background: null
                        leftPadding: 0
                        rightPadding: 0
                        topPadding: 0
                        bottomPadding: 0
                        verticalAlignment: TextInput.AlignVCenter
                        selectByMouse: true
                        maximumLength: 10000
                        // A query given with the location ("/search?q=") fills the field once.
                        Component.onCompleted: if (root.page && root.page.params.q) text = root.page.params.q
                        onTextChanged: root.search.query = text
                        Keys.onPressed: function (event) {
                            if (event.key === Qt.Key_Down) {
                                results.incrementCurrentIndex()
                                event.accepted = true
                            } else if (event.key === Qt.Key_Up) {
                                results.decrementCurrentIndex()
                                event.accepted = true
                            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                root.open(Math.max(0, results.currentIndex))
                                event.accepted = true
                            } else if (event.key === Qt.Key_Escape && field.text.length > 0) {
                                field.clear()
                                event.accepted = true
                            }
                        }
                    }
                    ToolButton {
                        objectName: "searchClear"
                        Accessible.name: "清除"
                        visible: field.text.length > 0
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        contentItem: Icon { name: "close"; size: 18; color: App.theme.secondaryText }
                        onClicked: {
                            field.clear()
                            field.forceActiveFocus()
                        }
                    }
                }
            }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            objectName: "searchNotice"
            visible: text.length > 0
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            topPadding: 8
            bottomPadding: 8
            text: root.search.notice
            color: App.theme.secondaryText
            font.pixelSize: 12
            background: Rectangle { color: App.theme.isDark ? "#1C2128" : "#F6F7F9" }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: results
                objectName: "searchResults"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, root.columnWidth)
                clip: true
                reuseItems: true
                currentIndex: -1
                boundsBehavior: Flickable.StopAtBounds
                model: root.search.results
                keyNavigationEnabled: true
                highlightFollowsCurrentItem: false
                ScrollBar.vertical: ScrollBar {}
                onCountChanged: currentIndex = -1
                delegate: SearchResultRow {
                    current: ListView.isCurrentItem
                    onChosen: function (index) { root.open(index) }
                }
            }

            BusyIndicator {
                objectName: "searchBusy"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 32
                running: root.search.searching && root.search.resultCount === 0
                visible: running
            }

            Column {
                objectName: "searchEmpty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: 10
                visible: root.search.hint.length > 0
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "manage_search"
                    size: 48
                    color: App.theme.secondaryText
                }
                Label {
                    objectName: "searchHint"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.search.hint
                    color: App.theme.secondaryText
                    font.pixelSize: 14
                }
            }
        }
    }
}
