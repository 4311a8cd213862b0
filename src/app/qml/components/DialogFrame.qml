import QtQuick

// The card behind every dialog.
Rectangle {
    radius: 24
    color: appTheme.surface
    border.width: appTheme.isDark ? 1 : 0
    border.color: "#30363D"
}
