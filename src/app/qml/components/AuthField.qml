import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Core

// A filled input field with a leading icon; the border takes the accent colour while focused.
Rectangle {
    id: root
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias echoMode: input.echoMode
    property alias maximumLength: input.maximumLength
    property alias inputMethodHints: input.inputMethodHints
    property alias input: input
    property string icon
    signal accepted()

    implicitHeight: 54
    implicitWidth: 320
    radius: 14
    color: App.theme.isDark ? Qt.lighter(App.theme.surface, 1.35) : "#EEF0FA"
    border.width: input.activeFocus ? 2 : 0
    border.color: App.theme.primary

    function forceActiveFocus() { input.forceActiveFocus() }

    Icon {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        name: root.icon
        size: 22
        color: input.activeFocus ? App.theme.primary : App.theme.secondaryText
    }
    TextField {
        id: input
        objectName: root.objectName + "Input"
        Accessible.name: root.placeholderText
        anchors.left: leading.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        background: null
        color: App.theme.onSurface
        placeholderTextColor: App.theme.secondaryText
        font.pixelSize: 15
        passwordCharacter: "•"
        selectByMouse: true
        onAccepted: root.accepted()
    }
}
