import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.Profile

// "关于": the product, its version and what it is.
Dialog {
    id: dialog
    objectName: "aboutDialog"
    property string versionLine
    // [{keys, description}]
    property var shortcuts: []

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 420)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }

    header: RowLayout {
        spacing: 10
        Item { implicitWidth: 14 }
        Icon { name: "info"; size: 24; color: App.theme.primary; Layout.topMargin: 20 }
        Label {
            Layout.topMargin: 20
            Layout.fillWidth: true
            text: "关于"
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8
        Label {
            text: "LumenVale"
            color: App.theme.onSurface
            font.pixelSize: 18
            font.bold: true
        }
        Label {
            objectName: "aboutVersion"
            text: dialog.versionLine
            color: App.theme.secondaryText
            font.pixelSize: 14
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 8
            wrapMode: Text.Wrap
            text: "LumenVale 是一个智能即时通讯平台，深度融合 OpenClaw AI Agent，提供跨设备的无缝对话体验与管理能力。"
            color: App.theme.onSurface
            font.pixelSize: 14
        }
        Label {
            Layout.topMargin: 12
            text: "键盘快捷键"
            color: App.theme.onSurface
            font.pixelSize: 15
            font.bold: true
        }
        ColumnLayout {
            objectName: "aboutShortcuts"
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: dialog.shortcuts
                delegate: RowLayout {
                    id: line
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 12
                    // The keys in a key cap, what they do beside it.
                    Rectangle {
                        Layout.preferredWidth: 124
                        Layout.alignment: Qt.AlignTop
                        implicitHeight: keysLabel.implicitHeight + 6
                        radius: 6
                        color: App.theme.isDark ? "#21262D" : "#F1F3F9"
                        border.width: 1
                        border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
                        Label {
                            id: keysLabel
                            anchors.centerIn: parent
                            text: line.modelData.keys
                            color: App.theme.onSurface
                            font.pixelSize: 12
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: line.modelData.description
                        color: App.theme.onSurface
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: 16
        DialogButton {
            objectName: "aboutOk"
            text: "确定"
            onClicked: dialog.close()
        }
    }
}
