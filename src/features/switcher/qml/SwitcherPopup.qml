import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Switcher

// The quick switcher: a field and the places that match it, best first. Up and Down move the
// highlight, Enter opens it, a click opens a row, Esc closes.
Popup {
    id: popup
    objectName: "switcherPopup"
    readonly property Switcher switcher: Switcher {
        onActivated: popup.close()
    }

    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round(Math.min(parent.height * 0.12, 96)) : 0
    width: parent ? Math.min(parent.width - 32, 560) : 400
    padding: 0
    modal: true
    focus: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }

    onOpened: {
        field.text = ""
        popup.switcher.reset()
        field.forceActiveFocus()
    }

    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            Icon { name: "search"; size: 22; color: App.theme.secondaryText; Layout.leftMargin: 6 }
            TextField {
                id: field
                objectName: "switcherField"
                Accessible.name: "快速切换"
                Layout.fillWidth: true
                placeholderText: "输入代理、会议主题或页面名称"
                color: App.theme.onSurface
                font.pixelSize: 16
                background: Item {}
                onTextChanged: popup.switcher.query = text
                Keys.onUpPressed: popup.switcher.moveCurrent(-1)
                Keys.onDownPressed: popup.switcher.moveCurrent(1)
                Keys.onReturnPressed: popup.switcher.activateCurrent()
                Keys.onEnterPressed: popup.switcher.activateCurrent()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: App.theme.isDark ? "#30363D" : "#E5E7EB"
        }
        ListView {
            id: list
            objectName: "switcherList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 8 * 56) + 8
            Layout.topMargin: 4
            clip: true
            model: popup.switcher
            currentIndex: popup.switcher.currentIndex
            highlightMoveDuration: 0
            // Every row is made at once: rows made ahead in the background would be cancelled by
            // the next keystroke's new result.
            cacheBuffer: 0
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: SwitcherRow {
                width: ListView.view ? ListView.view.width : 0
                current: ListView.isCurrentItem
                onClicked: (ListView.view.model as Switcher).activate(index)
            }
        }
        Label {
            objectName: "switcherEmpty"
            visible: popup.switcher.count === 0
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            horizontalAlignment: Text.AlignHCenter
            text: popup.switcher.emptyText
            color: App.theme.secondaryText
            font.pixelSize: 14
        }
        Label {
            Layout.fillWidth: true
            Layout.margins: 10
            Layout.topMargin: 2
            horizontalAlignment: Text.AlignRight
            text: "↑↓ 选择 · Enter 打开 · Esc 关闭"
            color: App.theme.secondaryText
            font.pixelSize: 12
        }
    }
}
