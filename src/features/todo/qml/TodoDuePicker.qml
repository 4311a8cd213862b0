import QtQuick
import QtQuick.Controls
import LumenVale.Components
import LumenVale.Core
import LumenVale.Todo

// Picks the due day, then the time of day: "确定" takes both, "不设时间" the day at midnight,
// "取消" changes nothing.
Dialog {
    id: picker
    objectName: "todoDuePicker"
    property date firstDay
    property date lastDay
    property date month: new Date()
    property date chosenDay: new Date()
    signal picked(date day, int hour, int minute, bool withTime)

    function openAt(day, hour, minute) {
        chosenDay = day
        month = day
        hourBox.value = hour
        minuteBox.value = minute
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 360, 360)
    modal: true
    background: DialogFrame {}
    Overlay.modal: Rectangle { color: App.theme.scrim }

    contentItem: Column {
        spacing: 8
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            ToolButton {
                contentItem: Icon { name: "chevron_left"; size: 20; color: App.theme.onSurface }
                onClicked: picker.month = new Date(picker.month.getFullYear(), picker.month.getMonth() - 1, 1)
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: picker.month.getFullYear() + "-" + (picker.month.getMonth() + 1)
                color: App.theme.onSurface
                font.bold: true
            }
            ToolButton {
                contentItem: Icon { name: "chevron_right"; size: 20; color: App.theme.onSurface }
                onClicked: picker.month = new Date(picker.month.getFullYear(), picker.month.getMonth() + 1, 1)
            }
        }
        // The weekdays over the days (the program's language sets the names and the first day).
        DayOfWeekRow {
            objectName: "todoWeekdays"
            width: parent.width
            delegate: Label {
                required property var model
                horizontalAlignment: Text.AlignHCenter
                text: model.narrowName
                color: App.theme.secondaryText
                font.pixelSize: 12
            }
        }
        MonthGrid {
            id: grid
            width: parent.width
            month: picker.month.getMonth()
            year: picker.month.getFullYear()
            delegate: Label {
                id: dayCell
                required property var model
                readonly property bool chosen: model.date.toDateString() === picker.chosenDay.toDateString()
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: model.day
                opacity: model.month === grid.month ? 1 : 0.35
                color: chosen ? "white" : App.theme.onSurface
                font.bold: chosen
                // The chosen day on a filled circle.
                background: Rectangle {
                    anchors.centerIn: parent
                    width: Math.min(dayCell.width, dayCell.height, 34)
                    height: width
                    radius: width / 2
                    color: App.theme.primary
                    visible: dayCell.chosen
                }
            }
            onClicked: (day) => {
                if (day >= picker.firstDay && day <= picker.lastDay)
                    picker.chosenDay = day
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            // Two digits, and sized to fit the dialog with their buttons.
            SpinBox {
                id: hourBox
                objectName: "todoHour"
                Accessible.name: "小时"
                from: 0
                to: 23
                width: Math.min(implicitWidth, (picker.availableWidth - 24) / 2)
                textFromValue: (value) => String(value).padStart(2, "0")
            }
            Label { text: ":"; color: App.theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
            SpinBox {
                id: minuteBox
                objectName: "todoMinute"
                Accessible.name: "分钟"
                from: 0
                to: 59
                width: Math.min(implicitWidth, (picker.availableWidth - 24) / 2)
                textFromValue: (value) => String(value).padStart(2, "0")
            }
        }
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 12
        DialogButton {
            objectName: "todoPickOk"
            text: "确定"
            filled: true
            onClicked: {
                picker.close()
                picker.picked(picker.chosenDay, hourBox.value, minuteBox.value, true)
            }
        }
        DialogButton {
            objectName: "todoPickNoTime"
            text: "不设时间"
            onClicked: {
                picker.close()
                picker.picked(picker.chosenDay, 0, 0, false)
            }
        }
        DialogButton {
            text: "取消"
            onClicked: picker.close()
        }
    }
}
