import QtQuick
import QtQuick.Controls
import LumenVale.Core

// A text link in the accent colour.
Label {
    id: root
    Accessible.role: Accessible.Link
    Accessible.name: root.text
    Accessible.onPressAction: root.clicked()
    activeFocusOnTab: true
    signal clicked()
    // With the keyboard on it, Enter and Space follow it as a click does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    color: App.theme.primary
    font.pixelSize: 14
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
