import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Profile

// "选择主题模式": one row per option; the current one in the accent colour, bold, with a check mark.
Drawer {
    id: sheet
    objectName: "themePicker"
    property ProfileForm form
    Overlay.modal: Rectangle { color: App.theme.scrim }
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: body.implicitHeight + 40
    modal: true
    parent: Overlay.overlay

    background: Rectangle {
        color: App.theme.surface
        radius: 24
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
    }

    ColumnLayout {
        id: body
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 20
        width: Math.min(sheet.width - 32, 560)
        spacing: 4
        Label {
            Layout.leftMargin: 12
            Layout.bottomMargin: 8
            text: "选择主题模式"
            color: App.theme.onSurface
            font.pixelSize: 18
            font.bold: true
        }
        Repeater {
            model: sheet.form ? sheet.form.themeOptions : []
            delegate: ThemeOptionRow {
                required property var modelData
                objectName: "themeOption_" + modelData.name
                Layout.fillWidth: true
                iconName: modelData.icon
                label: modelData.label
            }
            // The delegate is its own component: the choice and the form are handed in here.
            onItemAdded: function (index, item) {
                const row = item as ThemeOptionRow
                const name = sheet.form.themeOptions[index].name
                row.current = Qt.binding(function () { return sheet.form.themeMode === name })
                row.clicked.connect(function () {
                    sheet.form.chooseTheme(name)
                    sheet.close()
                })
            }
        }
    }
}
