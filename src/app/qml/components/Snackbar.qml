import QtQuick
import QtQuick.Controls

// The short message at the bottom of the window; appMessages decides what and for how long.
Rectangle {
    id: root
    objectName: "snackbar"
    property alias text: label.text
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(parent.width - 32, Math.max(label.implicitWidth + 40, 280))
    height: label.implicitHeight + 28
    radius: 10
    color: appTheme.isDark ? "#E6E6E6" : "#323244"
    visible: opacity > 0
    opacity: appMessages.visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    z: 1000
    // Shown over sheets and dialogs, but never in the way of a click on them.
    enabled: false

    Label {
        id: label
        objectName: "snackbarText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 40)
        wrapMode: Text.Wrap
        text: appMessages.text
        color: appTheme.isDark ? "#1A1A2E" : "white"
        font.pixelSize: 14
    }
}
