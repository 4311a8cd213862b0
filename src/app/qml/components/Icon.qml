import QtQuick
import LumenVale.Core

// A Material icon by its ligature name ("smart_toy", "lock").
Text {
    property string name
    property real size: 24
    Accessible.ignored: true
    text: name
    font.family: App.iconFont
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
