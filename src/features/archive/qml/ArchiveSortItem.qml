import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// One order of the sort menu: a check mark in the primary colour when it is the current one, else
// an empty circle.
MenuItem {
    id: item
    property bool current: false
    contentItem: Row {
        spacing: 12
        Icon {
            name: item.current ? "check_circle" : "radio_button_unchecked"
            size: 20
            color: item.current ? App.theme.primary : App.theme.secondaryText
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: item.text
            color: App.theme.onSurface
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
