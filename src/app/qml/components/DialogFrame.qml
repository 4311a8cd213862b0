import QtQuick
import LumenVale.Core

// The card behind every dialog.
Rectangle {
    radius: 24
    color: App.theme.surface
    border.width: App.theme.isDark ? 1 : 0
    border.color: "#30363D"
}
