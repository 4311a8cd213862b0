import QtQuick
import QtQuick.Controls
import "components"

// One destination of the navigation rail or bar: the icon over an indicator, and the label.
AbstractButton {
    id: root
    property string label
    property string iconName
    property string selectedIcon
    property bool selected: false
    implicitWidth: 80
    implicitHeight: 64
    hoverEnabled: true

    contentItem: Item {
        Rectangle {
            id: indicator
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 6
            width: 56
            height: 30
            radius: 15
            color: root.selected ? Qt.rgba(appTheme.primary.r, appTheme.primary.g, appTheme.primary.b, 0.18)
                                 : (root.hovered ? Qt.rgba(appTheme.onSurface.r, appTheme.onSurface.g, appTheme.onSurface.b, 0.06) : "transparent")
            Icon {
                anchors.centerIn: parent
                name: root.selected ? root.selectedIcon : root.iconName
                size: 24
                color: root.selected ? appTheme.primary : appTheme.secondaryText
            }
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: indicator.bottom
            anchors.topMargin: 4
            text: root.label
            font.pixelSize: 12
            font.bold: root.selected
            color: root.selected ? appTheme.primary : appTheme.secondaryText
        }
    }
}
