import QtQuick
import QtQuick.Controls
import LumenVale.Core

// A tab whose screen is not part of the program yet: an empty page with the tab's title.
Rectangle {
    id: root
    property string title
    color: App.theme.background
    Behavior on color { ColorAnimation { duration: App.theme.animationMs } }

    Label {
        objectName: "tabTitle"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 24
        anchors.topMargin: 20
        text: root.title
        color: App.theme.onSurface
        font.pixelSize: 24
        font.bold: true
    }
}
