#pragma once
// The meeting screens' own holders as QML elements: each takes what it needs from the application
// container when the engine creates it, and goes with its screen.

#include "features/meeting/providers/meeting_agent_picker_model.h"
#include "features/meeting/providers/meeting_list_model.h"
#include "features/meeting/services/meeting_control_bar_state.h"
#include "features/meeting/services/meeting_create_form.h"
#include "features/meeting/services/meeting_image_source.h"
#include "features/meeting/services/meeting_room_screen_state.h"

#include <QQmlParserStatus>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

namespace lv {

// The meeting list's rows and state, following the application's meeting list.
class MeetingListModelElement : public lv::MeetingListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(MeetingListModel)
public:
    explicit MeetingListModelElement(QObject* parent = nullptr) : MeetingListModel(nullptr, parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

// The create screen's form; its agents are the picker model it owns.
class MeetingCreateFormElement : public lv::MeetingCreateForm, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(MeetingCreateForm)
    Q_PROPERTY(lv::MeetingAgentPickerModel* agents READ agents CONSTANT)
public:
    explicit MeetingCreateFormElement(QObject* parent = nullptr) : MeetingCreateForm(parent) {}
    lv::MeetingAgentPickerModel* agents() { return &m_agents; }
    void classBegin() override;
    void componentComplete() override {}

private:
    lv::MeetingAgentPickerModel m_agents;
};

// The room screen's state. Set meetingId in the declaration; the room's holder is attached when the
// element is complete.
class MeetingRoomStateElement : public lv::MeetingRoomScreenState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(MeetingRoomState)
    Q_PROPERTY(QString meetingId READ meetingId WRITE setMeetingId NOTIFY meetingIdChanged)
public:
    explicit MeetingRoomStateElement(QObject* parent = nullptr) : MeetingRoomScreenState(parent) {}
    QString meetingId() const { return m_roomId; }
    void setMeetingId(const QString& id);
    void classBegin() override {}
    void componentComplete() override;
signals:
    void meetingIdChanged();

private:
    QString m_roomId;
};

// The control bar's state for the room meetingId.
class MeetingBarStateElement : public lv::MeetingControlBarState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(MeetingBarState)
    Q_PROPERTY(QString meetingId READ meetingId WRITE setMeetingId NOTIFY meetingIdChanged)
public:
    explicit MeetingBarStateElement(QObject* parent = nullptr) : MeetingControlBarState(parent) {}
    QString meetingId() const { return m_roomId; }
    void setMeetingId(const QString& id);
    void classBegin() override {}
    void componentComplete() override;
signals:
    void meetingIdChanged();

private:
    QString m_roomId;
};

// A meeting image fetched through the application's download registry.
class MeetingImageSourceElement : public lv::MeetingImageSource, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(MeetingImageSource)
public:
    explicit MeetingImageSourceElement(QObject* parent = nullptr) : MeetingImageSource(parent) {}
    void classBegin() override {}
    void componentComplete() override;
};

// The picker's type, for the properties QML reads.
class MeetingAgentPickerModelForeign {
    Q_GADGET
    QML_FOREIGN(lv::MeetingAgentPickerModel)
    QML_NAMED_ELEMENT(MeetingAgentPickerModel)
    QML_UNCREATABLE("owned by MeetingCreateForm")
};

} // namespace lv
