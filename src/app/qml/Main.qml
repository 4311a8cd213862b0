import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Components
import LumenVale.Auth
import LumenVale.Core
import LumenVale.Switcher

// LumenValeApp: the window, the theme in force and the page stack that follows the router.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: App.title
    width: 1100
    height: 720
    minimumWidth: 360
    minimumHeight: 560
    visible: true

    Material.theme: App.theme.isDark ? Material.Dark : Material.Light
    Material.primary: App.theme.primary
    Material.accent: App.theme.primary
    Material.background: App.theme.background
    Material.foreground: App.theme.onSurface

    color: App.theme.background

    function pageProperties(page) {
        return { "page": page }
    }

    // A change between light and dark fades the old look out over the new one, popups included.
    ThemeTransition {
        objectName: "themeTransition"
        parent: Overlay.overlay
        anchors.fill: parent
        z: 1000000
        theme: App.theme
    }

    // The shared tooltip in the theme's tooltip colours (the style writes the surface text colour
    // on its own grey, dark on grey in the light theme).
    Binding { target: stack.ToolTip.toolTip.contentItem; property: "color"; value: App.theme.tooltipText }
    Binding { target: stack.ToolTip.toolTip.background; property: "color"; value: App.theme.tooltipBackground }

    StackView {
        id: stack
        objectName: "routerStack"
        anchors.fill: parent
        Component.onCompleted: {
            const pages = App.router.pages()
            for (let i = 0; i < pages.length; ++i)
                stack.push(App.viewFor(pages[i]), window.pageProperties(pages[i]), StackView.Immediate)
        }
    }

    Connections {
        target: App.router
        function onStackReset(page) {
            stack.replace(null, App.viewFor(page), window.pageProperties(page), StackView.Immediate)
        }
        function onPagePushed(page) {
            stack.push(App.viewFor(page), window.pageProperties(page))
        }
        function onPagePopped() {
            stack.pop()
        }
    }

    // The window's keyboard shortcuts (see AppKeys): each binding calls the holder, which decides.
    AppKeys {
        id: keys
        onSwitcherRequested: {
            if (!switcherPopup.opened)
                switcherPopup.open()
        }
        onQuitConfirmationRequested: quitDialog.open()
    }
    Repeater {
        model: keys.bindings
        delegate: KeyBinding {
            required property var modelData
            action: modelData.action
            sequence: modelData.sequence
            applicationWide: modelData.applicationWide
        }
        // The delegate is its own component: the holder is handed to each binding here.
        onItemAdded: function (index, item) {
            (item as KeyBinding).triggered.connect(keys.activate)
        }
    }
    SwitcherPopup {
        id: switcherPopup
    }
    QuitConfirmDialog {
        id: quitDialog
        title: keys.quitConfirmTitle
        message: keys.quitConfirmText
        onConfirmed: keys.confirmQuit()
    }

    RegistrationSuccessDialog {
        id: registrationSuccess
    }

    Connections {
        target: App
        function onRegistrationSucceeded() {
            registrationSuccess.open()
        }
    }

    // In the overlay, above sheets and dialogs: a message about the sheet or dialog that is open
    // (an invalid server address) must not be hidden behind it.
    Snackbar {
        parent: Overlay.overlay
        // The page on top is a Screen (every router page is); StackView only knows it as an Item.
        keepClear: stack.currentItem ? stack.currentItem.mainAction ?? null : null // qmllint disable type
        shownByPage: stack.currentItem ? stack.currentItem.showsMessagesInline ?? false : false // qmllint disable type
    }
}
