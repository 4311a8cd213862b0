import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import "components"

// A route whose screen is not part of the program yet: its title and a way back, nothing else.
Page {
    id: root
    objectName: "placeholderPage"
    property var page
    background: Rectangle { color: appTheme.background }

    header: ToolBar {
        Material.background: appTheme.surface
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            ToolButton {
                objectName: "backButton"
                contentItem: Icon { name: "arrow_back"; color: appTheme.onSurface }
                onClicked: appRouter.popOr("/")
            }
            Label {
                objectName: "pageTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: app.titleFor(root.page)
                color: appTheme.onSurface
                font.pixelSize: 18
                font.bold: true
            }
        }
    }
}
