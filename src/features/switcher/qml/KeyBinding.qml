import QtQuick

// One binding of the window's keyboard: the key sequence, and the action it reports when pressed.
Item {
    id: binding
    property string action
    property string sequence
    // Works while a dialog is open too (quitting); the others wait for the dialog.
    property bool applicationWide: false
    signal triggered(string action)

    Shortcut {
        sequence: binding.sequence
        context: binding.applicationWide ? Qt.ApplicationShortcut : Qt.WindowShortcut
        onActivated: binding.triggered(binding.action)
    }
}
