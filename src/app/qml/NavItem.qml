import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// One destination of the navigation rail or bar: the icon over an indicator, and the label.
AbstractButton {
    id: root
    Accessible.name: root.label
    Accessible.role: Accessible.PageTab
    Accessible.checkable: true
    Accessible.checked: root.selected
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
            color: root.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.18)
                                 : (root.hovered ? Qt.rgba(App.theme.onSurface.r, App.theme.onSurface.g, App.theme.onSurface.b, 0.06) : "transparent")
            Icon {
                anchors.centerIn: parent
                name: root.selected ? root.selectedIcon : root.iconName
                size: 24
                color: root.selected ? App.theme.primary : App.theme.secondaryText
            }
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: indicator.bottom
            anchors.topMargin: 4
            text: root.label
            font.pixelSize: 12
            font.bold: root.selected
            color: root.selected ? App.theme.primary : App.theme.secondaryText
        }
    }
}
