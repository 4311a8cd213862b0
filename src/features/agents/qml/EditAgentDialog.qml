import QtQuick
import QtQuick.Controls
import LumenVale.Agents
import LumenVale.Components
import LumenVale.Core

// "编辑 Agent": the name and the optional description. "保存" with a blank name does nothing.
Dialog {
    id: dialog
    objectName: "editDialog"
    property AgentDetailForm form

    function openEdit() {
        nameField.text = form.name
        descriptionField.text = form.editDescription
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }
    onOpened: nameField.forceActiveFocus()

    header: Label {
        padding: 24
        bottomPadding: 8
        text: "编辑 Agent"
        color: App.theme.onSurface
        font.pixelSize: 20
        font.bold: true
    }

    contentItem: Column {
        spacing: 6
        Label {
            text: "名称"
            color: App.theme.secondaryText
            font.pixelSize: 12
        }
        TextField {
            id: nameField
            objectName: "editNameField"
            Accessible.name: "名称"
            width: parent.width
            placeholderText: "名称"
            color: App.theme.onSurface
            selectByMouse: true
            // Enter saves, as the button does.
            onAccepted: editSave.clicked()
        }
        Item { width: 1; height: 6 }
        Label {
            text: "描述（可选）"
            color: App.theme.secondaryText
            font.pixelSize: 12
        }
        // Two lines tall; a longer description scrolls.
        ScrollView {
            width: parent.width
            height: 2 * descriptionMetrics.height + 24
            TextArea {
                id: descriptionField
                objectName: "editDescriptionField"
                Accessible.name: "描述（可选）"
                placeholderText: "描述（可选）"
                color: App.theme.onSurface
                wrapMode: TextEdit.Wrap
                selectByMouse: true
            }
        }
        FontMetrics {
            id: descriptionMetrics
            font: descriptionField.font
        }
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 16
        DialogButton {
            id: editSave
            objectName: "editSave"
            text: "保存"
            filled: true
            onClicked: {
                if (dialog.form.saveEdit(nameField.text, descriptionField.text))
                    dialog.close()
            }
        }
        DialogButton {
            objectName: "editCancel"
            text: "取消"
            onClicked: dialog.close()
        }
    }
}
