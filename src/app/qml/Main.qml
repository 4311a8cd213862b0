import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "LumenVale"
    width: 1100
    height: 720
    visible: true
    Material.theme: Material.Light

    Label {
        anchors.centerIn: parent
        text: "LumenVale"
        font.pixelSize: 28
    }
}
