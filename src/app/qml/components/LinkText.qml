import QtQuick
import QtQuick.Controls

// A text link in the accent colour.
Label {
    id: root
    signal clicked()
    color: appTheme.primary
    font.pixelSize: 14
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
