import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import LumenVale.Core

// A picture on a black page: zoom and pan, a double tap steps through the scales, a downward
// swipe or the close button closes it.
Popup {
    id: root
    objectName: "imageViewer"
    // The picture's file URL.
    property string path
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // Takes the keyboard while open, so that Esc reaches it (and not the field behind).
    focus: true
    background: Rectangle { color: "black" }

    function show(file) {
        root.path = file
        flick.resetScale()
        root.open()
    }

    ImageZoom {
        id: zoom
    }

    contentItem: Item {
        Flickable {
            id: flick
            anchors.fill: parent
            contentWidth: Math.max(width, picture.width)
            contentHeight: Math.max(height, picture.height)
            clip: true
            interactive: zoom.scale > zoom.initialScale

            function resetScale() {
                zoom.reset()
            }

            Image {
                id: picture
                objectName: "viewerImage"
                source: root.path
                asynchronous: true
                cache: false
                // Scaled smoothly, with mipmaps for the scales below one.
                smooth: true
                mipmap: true
                width: implicitWidth * zoom.scale
                height: implicitHeight * zoom.scale
                x: Math.max(0, (flick.width - width) / 2)
                y: Math.max(0, (flick.height - height) / 2)
                onStatusChanged: if (status === Image.Ready) zoom.setSizes(implicitWidth, implicitHeight, flick.width, flick.height)
            }
            TapHandler {
                onDoubleTapped: zoom.step()
            }
            PinchHandler {
                target: null
                onActiveScaleChanged: zoom.pinchTo(zoom.pinchStart * activeScale)
                onActiveChanged: {
                    if (active) {
                        zoom.pinchStart = zoom.scale
                        zoom.pointersSeen(2)
                    }
                }
            }
            DragHandler {
                target: null
                enabled: zoom.scale <= zoom.initialScale
                onActiveChanged: {
                    if (active)
                        zoom.swipeStarted(centroid.pressPosition.x, centroid.pressPosition.y)
                    else if (zoom.swipeEnded(centroid.position.x, centroid.position.y, 1))
                        root.close()
                }
            }
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: picture.status === Image.Loading
            visible: running
        }
        Column {
            anchors.centerIn: parent
            visible: picture.status === Image.Error
            spacing: 12
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "broken_image"
                size: 48
                color: "white"
            }
            Button {
                text: "重试"
                onClicked: {
                    const p = root.path
                    root.path = ""
                    root.path = p
                }
            }
        }
        RoundButton {
            objectName: "viewerClose"
            Accessible.name: "关闭"
            x: 16
            y: 16
            width: 44
            height: 44
            Material.background: Qt.rgba(1, 1, 1, 0.2)
            contentItem: Icon { name: "close"; color: "white" }
            onClicked: root.close()
        }
    }
}
