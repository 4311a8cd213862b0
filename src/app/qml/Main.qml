import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import "components"
import "qrc:/features/auth/qml"

// LumenValeApp: the window, the theme in force and the page stack that follows the router.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: app.title
    width: 1100
    height: 720
    minimumWidth: 360
    minimumHeight: 560
    visible: true

    Material.theme: appTheme.isDark ? Material.Dark : Material.Light
    Material.primary: appTheme.primary
    Material.accent: appTheme.primary
    Material.background: appTheme.background
    Material.foreground: appTheme.onSurface

    color: appTheme.background
    Behavior on color { ColorAnimation { duration: appTheme.animationMs } }

    function pageProperties(page) {
        return { "page": page }
    }

    StackView {
        id: stack
        objectName: "routerStack"
        anchors.fill: parent
        Component.onCompleted: {
            const pages = appRouter.pages()
            for (let i = 0; i < pages.length; ++i)
                stack.push(app.viewFor(pages[i]), window.pageProperties(pages[i]), StackView.Immediate)
        }
    }

    Connections {
        target: appRouter
        function onStackReset(page) {
            stack.replace(null, app.viewFor(page), window.pageProperties(page), StackView.Immediate)
        }
        function onPagePushed(page) {
            stack.push(app.viewFor(page), window.pageProperties(page))
        }
        function onPagePopped() {
            stack.pop()
        }
    }

    RegistrationSuccessDialog {
        id: registrationSuccess
    }

    Connections {
        target: app
        function onRegistrationSucceeded() {
            registrationSuccess.open()
        }
    }

    // In the overlay, above sheets and dialogs: a message about the sheet or dialog that is open
    // (an invalid server address) must not be hidden behind it.
    Snackbar {
        parent: Overlay.overlay
    }
}
