import QtQuick
import QtQuick.Controls
import LumenVale.Core

// The header band of the sign-in pages: the accent gradient with curved lower corners.
Item {
    id: root
    default property alias content: band.data
    implicitHeight: 200

    Gradient {
        id: accent
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: App.theme.gradientStart }
        GradientStop { position: 1; color: App.theme.gradientEnd }
    }

    // Square upper corners: a plain band behind the rounded one covers the top rounding.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: band.radius * 2
        gradient: accent
    }
    Rectangle {
        id: band
        anchors.fill: parent
        radius: 36
        gradient: accent
    }
}
