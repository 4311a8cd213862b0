import QtQuick
import LumenVale.Core

// The colour of a status key of the recording rules ("red", "amber", "blue", "green", "grey").
QtObject {
    property string key
    readonly property color value: key === "red" ? App.theme.error
                                 : key === "amber" ? App.theme.warning
                                 : key === "blue" ? App.theme.primary
                                 : key === "green" ? App.theme.success
                                 : App.theme.secondaryText
}
