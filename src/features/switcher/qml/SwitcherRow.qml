import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core

// One place of the quick switcher: icon, name and what it is; the highlighted row is tinted.
ItemDelegate {
    id: row
    required property int index
    required property string title
    required property string subtitle
    required property string iconName
    property bool current: false

    objectName: "switcherRow" + index
    text: title
    implicitHeight: 56
    padding: 0
    hoverEnabled: true
    background: Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 12
        color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b,
                       row.current ? 0.14 : (row.hovered ? 0.06 : 0))
    }
    contentItem: RowLayout {
        spacing: 12
        Item { implicitWidth: 8 }
        Rectangle {
            implicitWidth: 36
            implicitHeight: 36
            radius: 18
            color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.12)
            Icon {
                anchors.centerIn: parent
                name: row.iconName
                size: 20
                color: App.theme.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Label {
                objectName: "switcherRowTitle"
                Layout.fillWidth: true
                text: row.title
                color: App.theme.onSurface
                font.pixelSize: 15
                font.bold: row.current
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Label {
                Layout.fillWidth: true
                text: row.subtitle
                color: App.theme.secondaryText
                font.pixelSize: 12
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
        Icon {
            visible: row.current
            name: "keyboard_return"
            size: 18
            color: App.theme.secondaryText
        }
        Item { implicitWidth: 10 }
    }
}
