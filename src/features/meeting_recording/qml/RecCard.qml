import QtQuick
import LumenVale.Core

// The card behind each part of the send screen.
Rectangle {
    radius: 14
    color: App.theme.surface
    border.width: 1
    border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
}
