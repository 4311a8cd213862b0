import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Todo

// One authorisation mode: a radio icon, the name (with "默认" on the default) and the description.
AbstractButton {
    id: card
    Accessible.name: card.name
    Accessible.description: card.description
    Accessible.checkable: true
    Accessible.checked: card.selected
    property int value
    property string name
    property string description
    property bool isDefault
    property bool selected
    // The radio and the texts inside the card's border, not on it.
    padding: 12
    implicitHeight: layout.implicitHeight + topPadding + bottomPadding
    background: Rectangle {
        radius: 12
        color: card.selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.10) : "transparent"
        border.width: 1
        border.color: card.selected ? App.theme.primary : (App.theme.isDark ? "#30363D" : "#E5E7EB")
    }
    contentItem: RowLayout {
        id: layout
        spacing: 10
        Icon {
            Layout.alignment: Qt.AlignTop
            name: card.selected ? "radio_button_checked" : "radio_button_unchecked"
            size: 22
            color: card.selected ? App.theme.primary : App.theme.secondaryText
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Row {
                spacing: 6
                Label { text: card.name; color: App.theme.onSurface; font.bold: true }
                Rectangle {
                    visible: card.isDefault
                    width: badge.implicitWidth + 10
                    height: 18
                    radius: 9
                    color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.15)
                    Label { id: badge; anchors.centerIn: parent; text: "默认"; font.pixelSize: 10; color: App.theme.primary }
                }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: card.description
                color: App.theme.secondaryText
                font.pixelSize: 13
            }
        }
    }
}
