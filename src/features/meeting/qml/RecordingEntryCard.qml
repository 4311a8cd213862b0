import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Meeting

// The entry to the meeting recordings, first on the meeting list.
AbstractButton {
    id: card
    implicitHeight: 64
    hoverEnabled: true
    onClicked: App.router.push("/recordings")
    background: Rectangle {
        radius: 16
        color: App.theme.surface
        border.width: 1
        border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
    }
    contentItem: RowLayout {
        spacing: 12
        Item { Layout.preferredWidth: 4 }
        Icon { name: "fiber_manual_record"; color: App.theme.error; size: 28 }
        Label {
            Layout.fillWidth: true
            text: "会议录音"
            color: App.theme.onSurface
            font.pixelSize: 16
            font.bold: true
        }
        Icon { name: "chevron_right"; color: App.theme.secondaryText }
        Item { Layout.preferredWidth: 4 }
    }
}
