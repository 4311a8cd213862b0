import QtQuick
import QtQuick.Controls
import LumenVale.Core

// The short message at the bottom of the window; App.messages decides what, for how long, and
// whether it reports a failure (then on the error colour).
Rectangle {
    id: root
    objectName: "snackbar"
    property alias text: label.text
    // An item the message must not cover (the main button of the page or sheet in front): when it
    // reaches into the message's place, the message moves up above it.
    property Item keepClear: null
    // The page in front shows the message itself.
    property bool shownByPage: false
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24

    function place() {
        let margin = 24
        if (keepClear && keepClear.visible && parent) {
            const top = keepClear.mapToItem(parent, 0, 0).y
            if (top + keepClear.height > parent.height - margin - height)
                margin = Math.max(margin, parent.height - top + 12)
        }
        anchors.bottomMargin = margin
    }
    Connections {
        target: App.messages
        function onChanged() { root.place() }
    }
    width: Math.min(parent.width - 32, Math.max(label.implicitWidth + 40, 280))
    height: label.implicitHeight + 28
    radius: 10
    color: App.messages.isError ? Qt.darker(App.theme.error, 1.2) : (App.theme.isDark ? "#E6E6E6" : "#323244")
    visible: opacity > 0
    opacity: App.messages.visible && !shownByPage ? 1 : 0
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
        text: App.messages.text
        color: App.messages.isError || !App.theme.isDark ? "white" : "#1A1A2E"
        font.pixelSize: 14
    }
}
