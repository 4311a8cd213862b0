/*
 * Connects the state objects of the three recording screens to the application's shared services
 * when QML creates them. The QML engine calls classBegin() before it sets the object's properties,
 * so the services are attached by the time bindings and handlers use it. Each classBegin() finds
 * the container, passes the services to attach() and then routes the state's messages to the
 * shared message display.
 */
#include "features/meeting_recording/ui/recording_elements.h"

#include "app/app_container.h"
#include "app/short_messages.h"
#include "app/ui/container_access.h"
#include "features/meeting_recording/providers/meeting_recorder.h"
#include "platform/audio_player.h"
#include "platform/file_manager.h"

namespace lv {

namespace {

AppContainer& containerFor(const QObject* element)
{
    AppContainer* c = containerOf(element);
    Q_ASSERT_X(c, "recording screen holder", "created outside an engine prepared by installViews()");
    return *c;
}

// State is named explicitly by the callers as the base class that has the message signal. Using
// messages as the context object ends the connection when either side is destroyed.
template <class State>
void forwardMessages(State* state, AppContainer& c)
{
    ShortMessages* messages = c.messages();
    QObject::connect(state, &State::message, messages, [messages](const QString& text, int ms, bool error) {
        if (error)
            messages->showError(text, ms);
        else
            messages->show(text, ms);
    });
}

} // namespace

RecordingLibraryScreenStateElement::RecordingLibraryScreenStateElement(QObject* parent)
    : RecordingLibraryScreenState(parent)
{
}

// Defined here because the header only forward-declares FileManager, and unique_ptr needs the
// complete type to delete it.
RecordingLibraryScreenStateElement::~RecordingLibraryScreenStateElement() = default;

void RecordingLibraryScreenStateElement::classBegin()
{
    AppContainer& c = containerFor(this);
    m_fileManager = FileManager::createDefault();
    // attach() receives a raw pointer, and the element keeps ownership of the file manager.
    attach(c.recordingLibrary(), c.meetingRecorder(), m_fileManager.get());
    forwardMessages<RecordingLibraryScreenState>(this, c);
}

void RecordingScreenStateElement::classBegin()
{
    AppContainer& c = containerFor(this);
    attach(c.meetingRecorder());
    forwardMessages<RecordingScreenState>(this, c);
}

void RecordingSendScreenStateElement::classBegin()
{
    AppContainer& c = containerFor(this);
    const auto players = c.audioPlayerFactory();
    // The factory may be empty, in which case the screen is attached without a player.
    attach(c.api(), c.agents(), c.meetingRecorder(), c.recordingLibrary(), players ? players() : nullptr);
    forwardMessages<RecordingSendScreenState>(this, c);
}

} // namespace lv
