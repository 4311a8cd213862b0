import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// A picture on the whole window, fitted; a tap or the close button closes it.
Popup {
    id: viewer
    property url source

    objectName: "meetingImageViewer"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    background: Rectangle { color: "#E6000000" }

    function show(fileUrl) {
        source = fileUrl
        open()
    }

    Image {
        objectName: "meetingImageViewerPicture"
        anchors.fill: parent
        anchors.margins: 24
        source: viewer.source
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        MouseArea {
            anchors.fill: parent
            onClicked: viewer.close()
        }
    }
    ToolButton {
        objectName: "meetingImageViewerClose"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        contentItem: Icon { name: "close"; color: "white" }
        onClicked: viewer.close()
    }
}
