import QtQuick
import QtQuick.Controls
import LumenVale.Core

// An agent's avatar: its image (base64) when it has one, else the first letter of its name on the
// accent gradient.
Rectangle {
    id: root
    property string name
    property string imageBase64
    property real size: 48
    width: size
    height: size
    radius: size / 2
    clip: true
    gradient: Gradient {
        GradientStop { position: 0; color: App.theme.gradientStart }
        GradientStop { position: 1; color: App.theme.gradientEnd }
    }
    Label {
        anchors.centerIn: parent
        visible: image.status !== Image.Ready
        text: root.name.length > 0 ? root.name.charAt(0).toUpperCase() : "A"
        color: "white"
        font.pixelSize: root.size * 0.42
        font.bold: true
    }
    Image {
        id: image
        anchors.fill: parent
        visible: status === Image.Ready
        source: root.imageBase64.length > 0 ? "data:image/png;base64," + root.imageBase64 : ""
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize.width: root.size * 2
        sourceSize.height: root.size * 2
    }
}
