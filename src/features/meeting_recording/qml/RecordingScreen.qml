import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import LumenVale.Components
import LumenVale.Core
import LumenVale.MeetingRecording

// "/recordings/record": starts a recording, shows it while it runs (time, level, segment), pauses,
// resumes and stops it; offers to continue an interrupted recording or to send a finished one.
Screen {
    id: root
    objectName: "recordingScreen"
    readonly property RecordingScreenState screenState: RecordingScreenState {}
    mainAction: root.screenState.active ? stopButton : startButton

    background: Rectangle { color: App.theme.background }
    Component.onCompleted: root.screenState.detect()

    Connections {
        target: root.screenState
        function onLeaveTo(location) {
            App.router.pop()
            App.router.push(location)
        }
    }

    header: ToolBar {
        Material.background: App.theme.surface
        Material.elevation: 0
        height: 60
        ToolButton {
            objectName: "backButton"
            Accessible.name: "返回"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Icon { name: "arrow_back"; color: App.theme.onSurface }
            onClicked: App.router.popOr("/")
        }
        Label {
            objectName: "recordingTitle"
            anchors.centerIn: parent
            text: root.screenState.appBarTitle
            color: App.theme.onSurface
            font.pixelSize: 20
            font.bold: true
        }
    }

    // ---- idle view ----
    Flickable {
        id: idle
        objectName: "idleView"
        anchors.fill: parent
        visible: !root.screenState.active
        contentHeight: idleColumn.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: idleColumn
            x: (idle.width - width) / 2
            y: 24
            width: Math.min(idle.width - 32, 600)
            spacing: 16

            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 32
                visible: root.screenState.detecting
                running: visible
            }

            Rectangle {
                objectName: "interruptedCard"
                Layout.fillWidth: true
                visible: root.screenState.hasInterrupted
                radius: 14
                color: Qt.rgba(App.theme.warning.r, App.theme.warning.g, App.theme.warning.b, 0.12)
                border.color: App.theme.warning
                implicitHeight: interruptedColumn.implicitHeight + 28
                ColumnLayout {
                    id: interruptedColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 6
                    RowLayout {
                        Icon { name: "restore"; color: App.theme.warning }
                        Label { text: "发现未结束的录音"; color: App.theme.onSurface; font.bold: true; font.pixelSize: 16 }
                    }
                    Label {
                        objectName: "interruptedLine"
                        Layout.fillWidth: true
                        text: root.screenState.interruptedLine
                        color: App.theme.secondaryText
                        elide: Text.ElideRight
                    }
                    RowLayout {
                        spacing: 8
                        RecFilledButton {
                            objectName: "continueButton"
                            text: "继续录制"
                            fill: App.theme.warning
                            enabled: !root.screenState.busy
                            onClicked: root.screenState.continueInterrupted()
                        }
                        Button {
                            objectName: "interruptedSendButton"
                            text: "去发送"
                            flat: true
                            onClicked: App.router.push("/recordings/send/" + root.screenState.interruptedId)
                        }
                    }
                }
            }

            Rectangle {
                objectName: "pendingCard"
                Layout.fillWidth: true
                visible: root.screenState.hasPending
                radius: 14
                color: Qt.rgba(App.theme.primary.r, App.theme.primary.g, App.theme.primary.b, 0.10)
                border.color: App.theme.primary
                implicitHeight: pendingColumn.implicitHeight + 28
                ColumnLayout {
                    id: pendingColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 6
                    RowLayout {
                        Icon { name: "send"; color: App.theme.primary }
                        Label { text: "有录音尚未发送"; color: App.theme.onSurface; font.bold: true; font.pixelSize: 16 }
                    }
                    Label {
                        objectName: "pendingLine"
                        Layout.fillWidth: true
                        text: root.screenState.pendingLine
                        color: App.theme.secondaryText
                        elide: Text.ElideRight
                    }
                    RecFilledButton {
                        objectName: "pendingSendButton"
                        text: "去发送"
                        onClicked: App.router.push("/recordings/send/" + root.screenState.pendingId)
                    }
                }
            }

            AbstractButton {
                id: startButton
                objectName: "startButton"
                Accessible.name: root.screenState.busy ? "准备中…" : "开始录音"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                implicitWidth: 168
                implicitHeight: 168
                onClicked: if (!root.screenState.busy) root.screenState.startRecording()
                background: Rectangle {
                    radius: width / 2
                    gradient: Gradient {
                        GradientStop { position: 0; color: "#EF5350" }
                        GradientStop { position: 1; color: "#C62828" }
                    }
                    opacity: startButton.pressed ? 0.85 : 1
                }
                contentItem: ColumnLayout {
                    spacing: 6
                    Item { Layout.fillHeight: true }
                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        visible: !root.screenState.busy
                        name: "mic"
                        color: "white"
                        size: 56
                    }
                    BusyIndicator {
                        Layout.alignment: Qt.AlignHCenter
                        visible: root.screenState.busy
                        running: visible
                        Material.accent: "white"
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: root.screenState.busy ? "准备中…" : "开始录音"
                        color: "white"
                        font.pixelSize: 16
                        font.bold: true
                    }
                    Item { Layout.fillHeight: true }
                }
            }

            RecFeatureTile {
                Layout.fillWidth: true
                icon: "content_cut"
                title: "分段录制"
                text: "每段约 15 分钟，在静音点自动切分，便于上传与语音转文字"
            }
            RecFeatureTile {
                Layout.fillWidth: true
                icon: "timer"
                title: "最长 3 小时"
                text: "达到上限自动停止并进入发送流程，剩余 5 分钟时提醒"
            }
            RecFeatureTile {
                Layout.fillWidth: true
                icon: "lock"
                title: "锁屏持续录制"
                text: "切后台/锁屏不会中断；录音保存在手机本地，可随时重发"
            }
        }
    }

    // ---- active view ----
    ColumnLayout {
        id: active
        objectName: "activeView"
        visible: root.screenState.active
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 600
            Layout.fillWidth: true
            spacing: 14

            Rectangle {
                objectName: "statusChip"
                Layout.alignment: Qt.AlignHCenter
                readonly property color tone: root.screenState.paused ? App.theme.warning : App.theme.error
                radius: 14
                color: Qt.rgba(tone.r, tone.g, tone.b, 0.14)
                implicitWidth: chipRow.implicitWidth + 20
                implicitHeight: chipRow.implicitHeight + 8
                RowLayout {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        visible: root.screenState.paused
                        name: "pause"
                        color: App.theme.warning
                        size: 16
                    }
                    Rectangle {
                        visible: !root.screenState.paused
                        width: 8; height: 8; radius: 4
                        color: App.theme.error
                    }
                    Label {
                        text: root.screenState.paused ? "已暂停" : "录音中"
                        color: root.screenState.paused ? App.theme.warning : App.theme.error
                        font.bold: true
                    }
                }
            }

            Label {
                objectName: "clockText"
                Layout.alignment: Qt.AlignHCenter
                text: root.screenState.clockText
                color: App.theme.onSurface
                font.pixelSize: 56
                font.weight: Font.Light
                font.family: "monospace"
            }

            Label {
                objectName: "remainingText"
                Layout.alignment: Qt.AlignHCenter
                text: root.screenState.remainingText
                color: App.theme.secondaryText
            }

            // The input level of the microphone.
            Rectangle {
                objectName: "levelBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 6
                radius: 3
                color: App.theme.isDark ? "#30363D" : "#E5E7EB"
                Rectangle {
                    width: parent.width * root.screenState.levelFraction
                    height: parent.height
                    radius: 3
                    color: App.theme.success
                    Behavior on width { NumberAnimation { duration: 200 } }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                radius: 14
                color: App.theme.surface
                border.width: 1
                border.color: App.theme.isDark ? "#30363D" : "#E5E7EB"
                implicitHeight: segColumn.implicitHeight + 28
                ColumnLayout {
                    id: segColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "segmentHeading"
                            Layout.fillWidth: true
                            text: root.screenState.segmentHeading
                            color: App.theme.onSurface
                            font.bold: true
                        }
                        Label {
                            objectName: "segmentTime"
                            text: root.screenState.segmentTimeText
                            color: App.theme.secondaryText
                            font.family: "monospace"
                        }
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        value: root.screenState.segmentProgress
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: "满 15 分钟后在静音点自动切分为新段；每段独立保存，可在发送页试听。"
                        color: App.theme.secondaryText
                        font.pixelSize: 13
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Icon { name: "info_outline"; color: App.theme.secondaryText; size: 18 }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "返回列表或切后台录音将继续（通知栏可见状态）。"
                    color: App.theme.secondaryText
                    font.pixelSize: 13
                }
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 600
            Layout.fillWidth: true
            spacing: 12
            Button {
                objectName: "pauseButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                flat: false
                Material.background: "transparent"
                text: root.screenState.paused ? "继续" : "暂停"
                icon.source: ""
                contentItem: RowLayout {
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    Icon { name: root.screenState.paused ? "play_arrow" : "pause"; color: App.theme.primary }
                    Label { text: root.screenState.paused ? "继续" : "暂停"; color: App.theme.primary; font.bold: true }
                    Item { Layout.fillWidth: true }
                }
                background: Rectangle {
                    radius: 26
                    color: "transparent"
                    border.color: App.theme.primary
                    border.width: 1
                }
                onClicked: root.screenState.togglePause()
            }
            Button {
                id: stopButton
                objectName: "stopButton"
                Accessible.name: "结束录音"
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                contentItem: RowLayout {
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    Icon { name: "stop"; color: "white" }
                    Label { text: "结束录音"; color: "white"; font.bold: true }
                    Item { Layout.fillWidth: true }
                }
                background: Rectangle { radius: 26; color: App.theme.error }
                onClicked: stopDialog.open()
            }
        }
    }

    RecConfirmDialog {
        id: stopDialog
        objectName: "stopDialog"
        title: "结束录音"
        message: root.screenState.stopConfirmText
        cancelText: "继续录音"
        actionText: "结束"
        onConfirmed: root.screenState.stopRecording()
    }
}
