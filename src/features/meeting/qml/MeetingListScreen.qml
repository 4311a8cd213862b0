import QtQuick
import LumenVale.Components
import LumenVale.Meeting

// The meeting list on its own page ("/meetings"), with a back arrow.
Screen {
    id: root
    objectName: "meetingListScreen"
    mainAction: list.mainAction
    MeetingListPage {
        id: list
        anchors.fill: parent
        showBack: true
    }
}
