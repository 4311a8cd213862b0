import QtQuick
import QtQuick.Controls
import LumenVale.Agents
import LumenVale.Core

// One box of the pairing code. What it holds, and where the focus goes, come from the form: the
// box hands every edit and every backspace to it.
TextField {
    id: box
    Accessible.name: "配对码第 " + (box.index + 1) + " 位"
    property int index
    property PairingForm form

    objectName: "codeBox" + index
    width: 44
    height: 54
    padding: 0
    horizontalAlignment: TextInput.AlignHCenter
    verticalAlignment: TextInput.AlignVCenter
    inputMethodHints: Qt.ImhDigitsOnly
    color: App.theme.onSurface
    font.pixelSize: 22
    font.bold: true

    onTextEdited: box.form.edit(box.index, box.text)
    onActiveFocusChanged: {
        if (activeFocus)
            selectAll()
    }
    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Backspace)
            event.accepted = box.form.backspace(box.index)
    }

    Connections {
        target: box.form
        function onDigitsChanged() {
            box.text = box.form.digits[box.index]
        }
        function onFocusRequested(index) {
            if (index === box.index)
                box.forceActiveFocus()
        }
    }

    background: Rectangle {
        radius: 12
        color: App.theme.isDark ? Qt.lighter(App.theme.surface, 1.35) : "#EEF0FA"
        border.width: box.activeFocus ? 2 : 1
        border.color: box.activeFocus ? App.theme.primary : (App.theme.isDark ? "#30363D" : "#D6DAEA")
    }
}
