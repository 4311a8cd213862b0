import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core

// A filled button in the accent colour (or fill) whose text stays readable in both themes: the
// dark theme's accent is light, so its text is dark there.
Button {
    id: control
    property string iconName
    property color fill: App.theme.primary
    readonly property color textColor: !control.enabled ? App.theme.secondaryText
                                                        : App.theme.onPrimary
    highlighted: true
    Material.accent: control.fill
    contentItem: RowLayout {
        spacing: 6
        Item { Layout.fillWidth: true }
        Icon {
            visible: control.iconName !== ""
            name: control.iconName
            color: control.textColor
            size: 20
        }
        Label {
            objectName: control.objectName + "Text"
            text: control.text
            color: control.textColor
            font.bold: true
        }
        Item { Layout.fillWidth: true }
    }
}
