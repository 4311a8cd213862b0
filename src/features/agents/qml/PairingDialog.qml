import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Agents
import LumenVale.Components
import LumenVale.Core

// The pairing dialog: the six-digit code shown by the agent program, submitted as soon as all six
// boxes hold a digit. Without an agent id it pairs a new agent (and the list reloads); with one it
// pairs that agent again.
Dialog {
    id: dialog
    objectName: "pairingDialog"
    property string agentId
    readonly property PairingForm form: PairingForm {
        agentId: dialog.agentId
    }

    function openPairing() {
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 440, 440)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }
    closePolicy: dialog.form.canCancel ? Popup.CloseOnEscape : Popup.NoAutoClose

    onAboutToShow: form.start()
    onOpened: box0.forceActiveFocus()

    Connections {
        target: dialog.form
        function onCloseRequested() {
            dialog.close()
        }
    }

    header: Label {
        padding: 24
        bottomPadding: 4
        text: "连接设备"
        color: App.theme.onSurface
        font.pixelSize: 20
        font.bold: true
    }

    contentItem: Column {
        spacing: 18

        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: "请输入 OpenClaw 终端上显示的 6 位配对码"
            color: App.theme.secondaryText
            font.pixelSize: 14
        }

        Column {
            objectName: "pairingSuccess"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: dialog.form.paired
            spacing: 10
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "check_circle"
                size: 52
                color: App.theme.success
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "代理已创建并绑定成功"
                color: App.theme.success
                font.pixelSize: 15
                font.bold: true
            }
        }

        BusyIndicator {
            objectName: "pairingBusy"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: dialog.form.submitting
            running: visible
        }

        Row {
            objectName: "codeBoxes"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !dialog.form.paired && !dialog.form.submitting
            spacing: 8
            CodeBox { id: box0; index: 0; form: dialog.form }
            CodeBox { index: 1; form: dialog.form }
            CodeBox { index: 2; form: dialog.form }
            CodeBox { index: 3; form: dialog.form }
            CodeBox { index: 4; form: dialog.form }
            CodeBox { index: 5; form: dialog.form }
        }

        Label {
            objectName: "pairingError"
            width: parent.width
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.form.errorText
            color: App.theme.error
            font.pixelSize: 14
        }
    }

    footer: Item {
        implicitHeight: cancelButton.visible ? cancelButton.implicitHeight + 32 : 24
        DialogButton {
            id: cancelButton
            objectName: "pairingCancel"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "取消"
            visible: !dialog.form.paired
            enabled: dialog.form.canCancel
            onClicked: dialog.close()
        }
    }
}
