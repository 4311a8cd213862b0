import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core

// A route whose screen is not part of the program yet: its title and a way back, nothing else.
Screen {
    id: root
    objectName: "placeholderPage"
    background: Rectangle { color: App.theme.background }

    header: ToolBar {
        Material.background: App.theme.surface
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            ToolButton {
                objectName: "backButton"
                Accessible.name: "返回"
                contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
                onClicked: App.router.popOr("/")
            }
            Label {
                objectName: "pageTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: App.titleFor(root.page)
                color: App.theme.onSurface
                font.pixelSize: 18
                font.bold: true
            }
        }
    }
}
