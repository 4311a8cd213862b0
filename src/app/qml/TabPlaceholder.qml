import QtQuick
import QtQuick.Controls

// A tab whose screen is not part of the program yet: an empty page with the tab's title.
Rectangle {
    id: root
    property string title
    color: appTheme.background
    Behavior on color { ColorAnimation { duration: appTheme.animationMs } }

    Label {
        objectName: "tabTitle"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 24
        anchors.topMargin: 20
        text: root.title
        color: appTheme.onSurface
        font.pixelSize: 24
        font.bold: true
    }
}
