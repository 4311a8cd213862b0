import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// One option of a choice question: the radio or check box, the option's text (accent coloured
// when selected) and its description.
Rectangle {
    id: root
    Accessible.role: root.multiSelect ? Accessible.CheckBox : Accessible.RadioButton
    Accessible.name: root.text
    Accessible.description: root.hasDescription ? root.description : ""
    Accessible.checkable: true
    Accessible.checked: root.selected
    Accessible.onPressAction: root.tapped()
    property string text
    property string description
    property bool hasDescription: false
    property bool selected: false
    property bool multiSelect: false
    signal tapped()
    implicitHeight: row.implicitHeight + 12
    radius: 8
    color: selected ? Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.10)
                    : (hover.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : "transparent")

    Row {
        id: row
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Icon {
            name: root.multiSelect ? (root.selected ? "check_box" : "check_box_outline_blank")
                                   : (root.selected ? "radio_button_checked" : "radio_button_unchecked")
            size: 20
            color: root.selected ? App.theme.primary : App.theme.secondaryText
        }
        Column {
            width: root.width - 40
            spacing: 2
            Label {
                objectName: "choiceOptionText"
                width: parent.width
                text: root.text
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                color: root.selected ? App.theme.primary : App.theme.onSurface
                font.pixelSize: 14
                font.weight: root.selected ? Font.DemiBold : Font.Normal
            }
            Label {
                visible: root.hasDescription
                width: parent.width
                text: root.description
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                color: App.theme.secondaryText
                font.pixelSize: 12
            }
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: root.tapped() }
}
