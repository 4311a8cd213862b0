import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core

// The update dialog over the shared update state: the new version, its changelog, the download's
// progress, the error, and the buttons of the current status.
Dialog {
    id: dialog
    objectName: "updateDialog"
    // Whether a tap outside closes it (never for a mandatory update).
    property bool dismissibleOutside: false
    readonly property UpdateNotifier updates: App.updates

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 420, 440)
    modal: true
    closePolicy: dialog.updates.forceUpdate ? Popup.NoAutoClose
                                            : (dialog.dismissibleOutside ? Popup.CloseOnEscape | Popup.CloseOnPressOutside
                                                                         : Popup.CloseOnEscape)
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }

    header: RowLayout {
        spacing: 10
        Item { implicitWidth: 14 }
        Icon { name: "system_update"; size: 24; color: App.theme.primary; Layout.topMargin: 20 }
        Label {
            Layout.topMargin: 20
            Layout.fillWidth: true
            text: "发现新版本"
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8
        visible: dialog.updates.hasInfo
        Label {
            objectName: "updateVersionLine"
            text: dialog.updates.versionLine
            color: App.theme.onSurface
            font.pixelSize: 15
            font.bold: true
        }
        Label {
            visible: dialog.updates.changelog !== ""
            Layout.topMargin: 4
            text: "更新内容:"
            color: App.theme.onSurface
            font.pixelSize: 14
        }
        Label {
            objectName: "updateChangelog"
            visible: dialog.updates.changelog !== ""
            Layout.fillWidth: true
            text: dialog.updates.changelog
            color: App.theme.secondaryText
            font.pixelSize: 13
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        ProgressBar {
            objectName: "updateProgress"
            visible: dialog.updates.status === "downloading"
            Layout.fillWidth: true
            Layout.topMargin: 8
            from: 0
            to: 100
            value: dialog.updates.downloadProgress
        }
        Label {
            objectName: "updateProgressText"
            visible: dialog.updates.status === "downloading"
            text: dialog.updates.progressText
            color: App.theme.secondaryText
            font.pixelSize: 12
        }
        Label {
            objectName: "updateError"
            visible: dialog.updates.status === "error"
            Layout.fillWidth: true
            text: dialog.updates.errorText
            color: App.theme.error
            font.pixelSize: 13
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        DialogButton {
            objectName: "updateAction"
            visible: dialog.updates.hasInfo && dialog.updates.actionText !== ""
            text: dialog.updates.actionText
            filled: true
            onClicked: dialog.updates.act()
        }
        DialogButton {
            objectName: "updateDismiss"
            visible: dialog.updates.hasInfo && dialog.updates.dismissText !== ""
            text: dialog.updates.dismissText
            onClicked: {
                if (dialog.updates.dismiss())
                    dialog.close()
            }
        }
    }
}
