import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Profile

// One option of the theme picker.
ItemDelegate {
    id: option
    Accessible.name: option.label
    Accessible.checkable: true
    Accessible.checked: option.current
    property string iconName
    property string label
    property bool current: false
    implicitHeight: 52
    background: Rectangle {
        radius: 12
        color: option.current ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.10)
                              : (option.hovered ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.05)
                                                : "transparent")
    }
    contentItem: RowLayout {
        spacing: 14
        Icon {
            name: option.iconName
            size: 22
            color: option.current ? App.theme.primary : App.theme.onSurface
        }
        Label {
            Layout.fillWidth: true
            text: option.label
            color: option.current ? App.theme.primary : App.theme.onSurface
            font.pixelSize: 15
            font.bold: option.current
        }
        Icon {
            objectName: option.objectName + "Check"
            visible: option.current
            name: "check"
            size: 22
            color: App.theme.primary
        }
    }
}
