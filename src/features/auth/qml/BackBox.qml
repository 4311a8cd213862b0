import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core

// The back arrow in a small white box, on the header band.
AbstractButton {
    id: root
    Accessible.name: "返回"
    implicitWidth: 42
    implicitHeight: 42
    background: Rectangle {
        radius: 12
        color: "white"
        opacity: root.pressed ? 0.8 : 1
    }
    contentItem: Icon { name: "arrow_back"; color: App.theme.gradientStart; size: 22 }
}
