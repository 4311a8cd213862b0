import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Core
import LumenVale.Chat

// "代理需要你的选择": a newly arrived choice question in a dialog of its own (380 wide,
// scrollable, no buttons of its own). The card's state closes it after the last answer or a skip.
Dialog {
    id: dialog
    objectName: "choiceDialog"
    required property ChatScreenState screen
    property string messageId
    property ChoiceCardState card: null
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 380, 380 + 48)
    height: Math.min(parent ? parent.height - 64 : 600, implicitHeight)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }

    function openFor(id) {
        dialog.messageId = id
        dialog.card = dialog.screen.choiceCard(id, true)
        dialog.open()
    }

    Connections {
        target: dialog.screen
        function onChoiceDialogCloseRequested(id) {
            if (id === dialog.messageId)
                dialog.close()
        }
    }

    header: Label {
        text: "代理需要你的选择"
        padding: 24
        bottomPadding: 8
        color: App.theme.onSurface
        font.pixelSize: 18
        font.bold: true
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true
        Loader {
            id: cardLoader
            active: dialog.card !== null
            width: scroller.availableWidth
            sourceComponent: ChoiceQuestionCard { card: null }
            onLoaded: {
                const c = cardLoader.item as ChoiceQuestionCard
                c.card = Qt.binding(function () { return dialog.card })
                c.maxWidth = Qt.binding(function () { return scroller.availableWidth })
            }
        }
    }
}
