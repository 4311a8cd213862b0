import QtQuick
import QtQuick.Controls
import LumenVale.Core

// A text link in the accent colour.
Label {
    id: root
    signal clicked()
    color: App.theme.primary
    font.pixelSize: 14
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
