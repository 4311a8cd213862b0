/*
 * Connects the meeting screens' state objects to the application's container when QML creates
 * them. Elements that need no meeting id attach in classBegin(), before their properties are set.
 * The room and bar elements wait for componentComplete(), when the declared meetingId has arrived.
 * Each messaging element passes its short messages on to the container's ShortMessages.
 */
#include "features/meeting/ui/meeting_elements.h"

#include "app/app_container.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "app/ui/container_access.h"
#include "features/meeting/providers/meeting_list_notifier.h"
#include "features/meeting/providers/meeting_room_notifier.h"
#include "platform/file_picker.h"
#include "platform/path_provider.h"
#include "services/api_service.h"

namespace lv {

namespace {

AppContainer& containerFor(const QObject* element)
{
    AppContainer* c = containerOf(element);
    Q_ASSERT_X(c, "meeting screen holder", "created outside an engine prepared by installViews()");
    return *c;
}

// Shows a holder's short message, a failure on the error colour.
auto showMessage(ShortMessages* messages)
{
    // The raw pointer is captured by value. The connections below also name the same object as
    // their context, so Qt drops them when it is destroyed and the lambda is not called with a
    // dead pointer.
    return [messages](const QString& text, int ms, bool error) {
        messages->showKind(text, ms, error ? ShortMessages::Kind::Error : ShortMessages::Kind::Info);
    };
}

} // namespace

void MeetingListModelElement::classBegin()
{
    AppContainer& c = containerFor(this);
    setList(c.meetingList());
    connect(this, &MeetingListModel::message, c.messages(), showMessage(c.messages()));
}

void MeetingCreateFormElement::classBegin()
{
    AppContainer& c = containerFor(this);
    attach(c.meetingList());
    m_agents.attach(c.agents(), this);
    connect(this, &MeetingCreateForm::message, c.messages(), showMessage(c.messages()));
    connect(this, &MeetingCreateForm::created, c.router(), [r = c.router()](const QString& location) { r->go(location); });
}

void MeetingRoomStateElement::setMeetingId(const QString& id)
{
    if (id == m_roomId)
        return;
    // The id may still change until a room is attached; after that the state object stays bound to
    // its one room.
    Q_ASSERT_X(!MeetingRoomScreenState::room(), "MeetingRoomState", "the room of a meeting screen is set once");
    m_roomId = id;
    emit meetingIdChanged();
}

void MeetingRoomStateElement::componentComplete()
{
    AppContainer& c = containerFor(this);
    // Without an id nothing is attached, and view() keeps answering "loading".
    if (m_roomId.isEmpty())
        return;
    ApiService* api = c.api();
    MeetingRoomScreenDependencies deps;
    deps.room = c.meetingRoom(m_roomId);
    deps.lastError = c.meetingLastError();
    deps.downloads = c.downloads();
    deps.origin = [api] { return api->origin(); };
    connect(this, &MeetingRoomScreenState::message, c.messages(), showMessage(c.messages()));
    // temporaryDir and openUrl are left unset here, so attach() fills in its defaults.
    attach(std::move(deps));
}

void MeetingBarStateElement::setMeetingId(const QString& id)
{
    if (id == m_roomId)
        return;
    m_roomId = id;
    emit meetingIdChanged();
}

void MeetingBarStateElement::componentComplete()
{
    AppContainer& c = containerFor(this);
    if (m_roomId.isEmpty())
        return;
    ApiService* api = c.api();
    MeetingControlBarDependencies deps;
    deps.room = c.meetingRoom(m_roomId);
    deps.upload = [api](UploadFile file) { return api->uploadFileWithProgress(std::move(file), {}); };
    // Without a picker both functions stay unset, as the lambdas would otherwise call through a
    // null pointer.
    if (FilePicker* picker = c.filePicker()) {
        deps.pickImages = [picker] { return picker->pickImages(); };
        deps.pickFiles = [picker] { return picker->pickFiles(); };
    }
    connect(this, &MeetingControlBarState::message, c.messages(), showMessage(c.messages()));
    attach(std::move(deps));
}

void MeetingImageSourceElement::componentComplete()
{
    AppContainer& c = containerFor(this);
    ApiService* api = c.api();
    // The origin and the folder are passed as functions, so they are looked up when called and not
    // fixed at creation.
    setup(c.downloads(), [api] { return api->origin(); }, [] { return PathProvider::instance().temporaryDir(); });
}

} // namespace lv
