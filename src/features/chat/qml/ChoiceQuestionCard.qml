import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// A choice question: asks one question at a time, shows what was submitted, or that it was
// skipped. Its state (selection, answers) is the screen's, kept per message.
Column {
    id: root
    objectName: "choiceCard"
    property ChoiceCardState card: null
    property real maxWidth: 340
    width: maxWidth
    spacing: 8

    // Skipped: final.
    Rectangle {
        objectName: "choiceSkipped"
        visible: root.card?.view === "skipped"
        width: parent.width
        height: visible ? skippedRow.implicitHeight + 16 : 0
        radius: 8
        color: Qt.rgba(0.5, 0.5, 0.5, 0.14)
        Row {
            id: skippedRow
            anchors.centerIn: parent
            spacing: 6
            Icon { name: "fast_forward"; size: 18; color: App.theme.secondaryText }
            Label { text: "已跳过此问题"; color: App.theme.secondaryText; font.pixelSize: 13 }
        }
    }

    // Answered: the answers and "重新选择".
    Column {
        visible: root.card?.view === "answered"
        width: parent.width
        spacing: 4
        Rectangle {
            width: parent.width
            height: answeredRow.implicitHeight + 16
            radius: 8
            color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.12)
            Row {
                id: answeredRow
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Icon { name: "check_circle"; size: 18; color: App.theme.primary }
                Label {
                    objectName: "choiceAnsweredText"
                    width: root.width - 44
                    text: root.card?.answeredText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    color: App.theme.primary
                    font.pixelSize: 13
                }
            }
        }
        Button {
            objectName: "choiceReselect"
            anchors.right: parent.right
            flat: true
            text: "重新选择"
            icon.name: "replay"
            font.pixelSize: 12
            onClicked: root.card?.reselect()
        }
    }

    // Asking.
    Column {
        visible: root.card?.view === "asking"
        width: parent.width
        spacing: 8
        Row {
            spacing: 6
            Icon { name: "quiz"; size: 18; color: App.theme.primary }
            Label {
                objectName: "choiceHeader"
                text: root.card?.header
                color: App.theme.primary
                font.pixelSize: 13
                font.bold: true
            }
            Rectangle {
                visible: root.card?.multiSelect
                width: multiLabel.implicitWidth + 10
                height: multiLabel.implicitHeight + 4
                radius: 4
                color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.15)
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    id: multiLabel
                    anchors.centerIn: parent
                    text: "可多选"
                    color: App.theme.primary
                    font.pixelSize: 10
                }
            }
        }
        Label {
            visible: root.card?.title.length > 0
            text: root.card?.title
            color: App.theme.secondaryText
            font.pixelSize: 12
            font.bold: true
        }
        TextEdit {
            objectName: "choicePrompt"
            Accessible.role: Accessible.StaticText
            Accessible.name: root.card?.prompt ?? ""
            visible: root.card?.prompt.length > 0
            width: parent.width
            text: root.card?.prompt
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            color: App.theme.onSurface
            font.pixelSize: 14
        }
        Repeater {
            id: optionRepeater
            model: root.card?.options
            delegate: ChoiceOptionTile {
                required property var modelData
                required property int index
                objectName: "choiceOption" + index
                text: modelData.text
                description: modelData.description
                hasDescription: modelData.hasDescription
                selected: modelData.selected
            }
            onItemAdded: function (index, item) {
                const tile = item as ChoiceOptionTile
                tile.width = Qt.binding(function () { return root.width })
                tile.multiSelect = Qt.binding(function () { return root.card?.multiSelect })
                tile.tapped.connect(function () { root.card?.tapOption(index) })
            }
        }
        TextArea {
            id: freeTextField
            objectName: "choiceFreeText"
            Accessible.name: "输入你的答案"
            visible: root.card?.freeTextOpen
            width: parent.width
            placeholderText: "输入你的答案…"
            wrapMode: TextEdit.Wrap
            text: root.card?.freeText
            onTextChanged: if (root.card) root.card.freeText = text
        }
        Label {
            objectName: "choiceOtherLink"
            visible: !root.card?.freeTextOpen
            text: "＋ 其他答案"
            color: App.theme.primary
            font.pixelSize: 13
            TapHandler {
                onTapped: {
                    root.card?.openFreeText()
                    // The field the user asked for takes the keys at once.
                    freeTextField.forceActiveFocus()
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            DialogButton {
                objectName: "choiceSkip"
                text: "跳过"
                onClicked: root.card?.skip()
            }
            DialogButton {
                objectName: "choiceSubmit"
                text: root.card?.submitLabel
                filled: true
                enabled: root.card?.canSubmit
                opacity: enabled ? 1 : 0.5
                onClicked: root.card?.submit()
            }
        }
    }
}
