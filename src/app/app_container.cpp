/*
 * Builds the application's services and state holders on demand and wires them together. An
 * accessor makes its object at the first call, pulling in what it depends on through other
 * accessors, and returns the same object afterwards; overrides, where given, are used instead and
 * stay owned by the caller. The attach methods connect forms, shells and chat screens to these
 * shared objects. Changes of the sign-in state reload or clear account data, and the destructor
 * takes the objects down in an order that matters.
 */
#include "app/app_container.h"

#include "app/main_shell.h"
#include "app/router.h"
#include "app/short_messages.h"
#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/meeting_recording/providers/recording_library_provider.h"
#include "features/meeting_recording/services/recording_foreground_service.h"
#include "features/agents/providers/agents_provider.h"
#include "features/auth/providers/auth_provider.h"
#include "features/chat/providers/chat_list_provider.h"
#include "features/chat/providers/chat_provider.h"
#include "features/chat/services/voice_playback_coordinator.h"
#include "features/chat/services/chat_screen_state.h"
#include "features/chat/services/composer_drafts.h"
#include "features/meeting/providers/meeting_list_notifier.h"
#include "features/meeting/providers/meeting_room_notifier.h"
#include "features/meeting/services/meeting_api_service.h"
#include "features/profile/providers/update_provider.h"
#include "features/todo/providers/todo_list_provider.h"
#include "features/search/services/search_index.h"
#include "features/todo/providers/todo_settings_provider.h"
#include "features/auth/services/forgot_password_form.h"
#include "features/auth/services/login_form.h"
#include "features/auth/services/register_form.h"
#include "features/profile/providers/close_to_tray_setting.h"
#include "platform/app_badge.h"
#include "platform/tray_icon.h"
#include "platform/desktop_notifier.h"
#include "platform/clipboard.h"
#include "platform/file_opener.h"
#include "platform/file_manager.h"
#include "platform/file_picker.h"
#include "platform/keychain_secure_store.h"
#include "providers/agent_status_provider.h"
#include "providers/theme_provider.h"
#include "services/local_storage_status.h"
#include "services/archive_deleted_store.h"
#include "features/archive/providers/archive_overview_provider.h"
#include "services/attachment_download_registry.h"
#include "services/rest_api_service.h"
#include "services/hub_session.h"
#include "services/notification_service.h"
#include "services/signalr_service.h"
#include "services/update_service.h"
#include "platform/audio_player.h"
#include "platform/audio_recorder.h"
#include "shared/clock.h"
#include "shared/server_origin.h"

#include <QCoreApplication>
#include <QPointer>

namespace lv {

// Only the HTTP setting and the server origin are prepared here; services wait for their
// accessors. Without an application object there is no quit signal to connect to.
AppContainer::AppContainer(Overrides overrides, QObject* parent)
    : QObject(parent),
      m_overrides(overrides),
      m_http(overrides.http.value_or(_DevHttpOverrides())),
      m_origin(std::make_unique<ServerOrigin>())
{
    // Quitting tells the hub first (see closeConnections()).
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AppContainer::closeConnections);
}

AppContainer::~AppContainer()
{
    // Holders go before what they use: the router and the authentication holder before the
    // REST client and the hub, and those before the secure store.
    delete m_composerDrafts;
    // Connections to this container stay live until its QObject base is destroyed, so a state
    // change can still arrive during these deletes. The sign-out handler in auth() tests this
    // pointer, hence the null.
    m_composerDrafts = nullptr;
    disconnect(m_trayChatList);
    m_trayInUse = nullptr;
    m_tray.reset();
    delete m_closeToTray;
    m_closeToTray = nullptr;
    // The default picker was created with the dialog host, so it goes before the host.
    m_filePicker.reset();
    delete m_fileDialogHost;
    m_clipboard.reset();
    // Conversations hold the agents, status, downloads and archive objects and a callback into
    // this container, so they are deleted ahead of all of those.
    qDeleteAll(m_chats);
    m_chats.clear();
    delete m_searchIndex;
    m_searchIndex = nullptr;
    qDeleteAll(m_meetingRooms);
    m_meetingRooms.clear();
    // The recorder is disposed and deleted before the foreground service it was given.
    if (m_meetingRecorder)
        m_meetingRecorder->dispose();
    delete m_meetingRecorder;
    delete m_recordingForeground;
    delete m_recordingLibrary;
    delete m_meetingList;
    delete m_meetingLastError;
    delete m_todoList;
    delete m_todoSettings;
    m_shownShells.clear();
    // The chat list uses the notifications and the badge freed further down, so it must end here
    // even if a shell is still open. A shell destroyed later calls this again and finds nothing to
    // do.
    stopShellHolders();
    // The notifier uses the update service, which in turn uses the file manager; they are released
    // in that order.
    delete m_updates;
    delete m_updateService;
    m_fileManager.reset();
    delete m_agents;
    delete m_agentStatus;
    delete m_downloads;
    m_archiveDeleted.reset();
    delete m_notifications;
    m_badge.reset();
    delete m_messages;
    delete m_router;
    delete m_auth;
    delete m_theme;
    if (m_signalR)
        m_signalR->dispose();
    delete m_signalR;
    delete m_api;
    // The REST client was given this store, so the store goes after it. m_origin needs no step: as
    // a member it outlives this body, and with it the clients that point to it.
    m_secureStore.reset();
}

// An override is returned as it is and never stored in m_secureStore, so the destructor does not
// free it.
SecureStore* AppContainer::secureStore()
{
    if (m_overrides.secureStore)
        return m_overrides.secureStore;
    if (!m_secureStore)
        m_secureStore = std::make_unique<KeychainSecureStore>();
    return m_secureStore.get();
}

ApiService* AppContainer::api()
{
    if (m_overrides.api)
        return m_overrides.api;
    if (!m_api)
        m_api = new RestApiService(m_origin.get(), secureStore(), m_http);
    return m_api;
}

// This ignores the hub override and builds the real service even when one is set. Holders that
// need the concrete type, such as the chat list and the agents, take it from here.
SignalRService* AppContainer::signalR()
{
    if (!m_signalR)
        m_signalR = new SignalRService(m_origin.get(), {}, m_http);
    return m_signalR;
}

// The session hub handed to the authentication holder. With an override, signing in drives that
// object while the one from signalR() stays separate.
HubSession* AppContainer::hub()
{
    if (m_overrides.hub)
        return m_overrides.hub;
    return signalR();
}

AuthNotifier* AppContainer::auth()
{
    if (!m_auth) {
        m_auth = new AuthNotifier(api(), hub());
        // What the session cannot do (a sign-in that is not remembered), told in the window.
        connect(m_auth, &AuthNotifier::notice, this, [this](const QString& text) { messages()->show(text, 6000); });
        // The account's lists that live for the whole run were perhaps first read before the
        // session was known (and refused): every sign-in reads them again.
        connect(m_auth, &AuthNotifier::stateChanged, this, [this] {
            // stateChanged need not mean a new status, so the handler compares with m_wasSignedIn
            // and acts only when the signed-in state flips.
            const bool signedIn = m_auth->state().status == AuthStatus::authenticated;
            if (signedIn && !m_wasSignedIn) {
                // The members are tested directly: going through the accessors would create
                // holders nobody has asked for yet.
                if (m_todoList)
                    m_todoList->load();
                if (m_todoSettings)
                    m_todoSettings->load();
                if (m_meetingList)
                    m_meetingList->load();
            }
            // Drafts go whenever the authenticated status is left. The saved agent list below is
            // forgotten only if the new status is exactly unauthenticated; another status keeps
            // it.
            if (!signedIn && m_wasSignedIn && m_composerDrafts)
                m_composerDrafts->clear();
            // The saved agent list belongs to the session that ends.
            if (!signedIn && m_wasSignedIn && m_auth->state().status == AuthStatus::unauthenticated)
                AgentsNotifier::forgetListCopy();
            // Updated last, because the tests above need the previous value.
            m_wasSignedIn = signedIn;
        });
    }
    return m_auth;
}

ThemeNotifier* AppContainer::theme()
{
    if (!m_theme)
        m_theme = new ThemeNotifier();
    return m_theme;
}

Router* AppContainer::router()
{
    if (m_router)
        return m_router;
    m_router = new Router();
    AuthNotifier* a = auth();
    Router* r = m_router;
    // Sets the present status at once, since the connection below only covers later changes. Its
    // queued handler reads the state when it runs, so several quick changes all deliver the latest
    // status. With the router as context, the connection ends when the router is deleted.
    r->setAuthStatus(a->state().status);
    // Queued, so that screens watching the same change (the registration success dialog, the
    // activation hint) see it before the redirect closes them.
    connect(a, &AuthNotifier::stateChanged, r, [a, r] { r->setAuthStatus(a->state().status); }, Qt::QueuedConnection);
    return m_router;
}

ShortMessages* AppContainer::messages()
{
    if (!m_messages) {
        m_messages = new ShortMessages();
        // A local storage failure (full disk, no access, damaged cache) is told once per cause.
        connect(&LocalStorageStatus::instance(), &LocalStorageStatus::told, m_messages,
                [m = m_messages](const QString& text) { m->showError(text, 6000); });
    }
    return m_messages;
}

AttachmentDownloadRegistry* AppContainer::downloads()
{
    if (!m_downloads)
        m_downloads = new AttachmentDownloadRegistry(m_http);
    return m_downloads;
}

ArchiveDeletedStore* AppContainer::archiveDeleted()
{
    if (!m_archiveDeleted)
        m_archiveDeleted = std::make_unique<ArchiveDeletedStore>();
    return m_archiveDeleted.get();
}

NotificationService* AppContainer::notifications()
{
    if (m_overrides.notifications)
        return m_overrides.notifications;
    if (!m_notifications)
        m_notifications = new NotificationService(DesktopNotifier::createDefault());
    return m_notifications;
}

AgentStatusNotifier* AppContainer::agentStatus()
{
    if (!m_agentStatus)
        m_agentStatus = new AgentStatusNotifier(signalR());
    return m_agentStatus;
}

AgentsNotifier* AppContainer::agents()
{
    if (!m_agents)
        m_agents = new AgentsNotifier(api(), signalR());
    return m_agents;
}

UpdateNotifier* AppContainer::updates()
{
    if (m_updates)
        return m_updates;
    // With an overriding service, m_updateService and m_fileManager stay null and the destructor
    // has nothing to free for them.
    UpdateService* service = m_overrides.updateService;
    if (!service) {
        FileManager* files = m_overrides.fileManager;
        if (!files) {
            m_fileManager = FileManager::createDefault();
            files = m_fileManager.get();
        }
        ServerOrigin* o = m_origin.get();
        // The service gets a function rather than a host text, so it asks the origin for the host
        // at the time of the call.
        m_updateService = new UpdateService(m_http, [o] { return o->host(); }, files);
        service = m_updateService;
    }
    m_updates = new UpdateNotifier(service, m_origin.get());
    connect(m_updates, &UpdateNotifier::message, this,
            [this](const QString& text, int durationMs) { messages()->show(text, durationMs); });
    return m_updates;
}

MeetingRecorder* AppContainer::meetingRecorder()
{
    if (m_meetingRecorder)
        return m_meetingRecorder;
    m_meetingRecorder = new MeetingRecorder(audioRecorderFactory(), Clock::instance(), recordingForeground());
    MeetingRecorder* recorder = m_meetingRecorder;
    // The notification service is looked up when the limit is near, not now, so making a recorder
    // does not create it. The captured recorder is the one that holds this callback.
    m_meetingRecorder->onNearLimit = [this, recorder] {
        notifications()->showRecordingNearLimit(recorder->totalElapsedSeconds());
    };
    return m_meetingRecorder;
}

RecordingForegroundService* AppContainer::recordingForeground()
{
    if (!m_recordingForeground)
        m_recordingForeground = new WindowTitleRecordingIndicator();
    return m_recordingForeground;
}

// Returns a maker, not a recorder: the caller owns what each call produces. An empty override
// falls back to the platform's factory.
std::function<std::unique_ptr<AudioRecorder>()> AppContainer::audioRecorderFactory() const
{
    return m_overrides.audioRecorders ? m_overrides.audioRecorders : AudioRecorder::defaultFactory();
}

std::function<std::unique_ptr<AudioPlayer>()> AppContainer::audioPlayerFactory() const
{
    if (m_overrides.audioPlayers)
        return m_overrides.audioPlayers;
    return [] { return AudioPlayer::createDefault(); };
}

VoicePlaybackCoordinator* AppContainer::voicePlayback()
{
    if (!m_voicePlayback)
        m_voicePlayback = new VoicePlaybackCoordinator(this);
    return m_voicePlayback;
}

RecordingLibraryNotifier* AppContainer::recordingLibrary()
{
    if (!m_recordingLibrary) {
        m_recordingLibrary = new RecordingLibraryNotifier();
        // Asking for the library therefore also creates the recorder and, through it, the
        // foreground service.
        m_recordingLibrary->follow(meetingRecorder());
    }
    return m_recordingLibrary;
}

TodoListNotifier* AppContainer::todoList()
{
    if (!m_todoList)
        m_todoList = new TodoListNotifier(api(), signalR());
    return m_todoList;
}

TodoSettingsNotifier* AppContainer::todoSettings()
{
    if (!m_todoSettings)
        m_todoSettings = new TodoSettingsNotifier(api());
    return m_todoSettings;
}

// Called for each shell that attaches. The chat list doubles as the "already started" mark, so a
// second shell shares the first one's list.
void AppContainer::startShellHolders()
{
    if (m_chatList)
        return;
    // The badge is kept when the shell holders stop, so a later start reuses it.
    if (!m_badge)
        m_badge = AppBadge::createDefault();
    m_chatList = new ChatListNotifier(api(), signalR(), notifications(), m_badge.get());
    // Sent after the pointer is set, so a listener that asks for the list gets the new one.
    emit chatListChanged();
}

void AppContainer::stopShellHolders()
{
    if (!m_chatList)
        return;
    m_chatList->dispose();
    delete m_chatList;
    m_chatList = nullptr;
    // Sent once the pointer is null, so that no listener picks up the deleted list.
    emit chatListChanged();
}

// One notifier per agent id: value() gives null for an unknown id, and the new object is stored
// for the next caller. The composer and the chat screen both come through here and so work on the
// same conversation.
ChatNotifier* AppContainer::chat(const QString& agentId)
{
    if (ChatNotifier* existing = m_chats.value(agentId))
        return existing;
    ChatDependencies deps;
    deps.api = api();
    deps.hub = signalR();
    deps.agentStatus = agentStatus();
    deps.agents = agents();
    // The agent's folder waits for the agents list (never "Agent_{id}" beside the named folder):
    // it must be on its way before the conversation reads its cache.
    if (!deps.agents->loadStarted())
        deps.agents->load();
    deps.downloads = downloads();
    deps.archiveDeleted = archiveDeleted();
    deps.cacheWritten = [this](const QString& id, const QString& folder, const QList<MessageModel>& cached) {
        noteCacheWritten(id, folder, cached);
    };
    auto* c = new ChatNotifier(agentId, std::move(deps));
    m_chats.insert(agentId, c);
    return c;
}

MeetingApiService* AppContainer::meetingApi()
{
    if (!m_meetingApi)
        m_meetingApi = std::make_unique<MeetingApiService>(api());
    return m_meetingApi.get();
}

MeetingListNotifier* AppContainer::meetingList()
{
    if (!m_meetingList)
        m_meetingList = new MeetingListNotifier(meetingApi(), signalR());
    return m_meetingList;
}

MeetingLastError* AppContainer::meetingLastError()
{
    if (!m_meetingLastError)
        m_meetingLastError = new MeetingLastError();
    return m_meetingLastError;
}

// Keeps one notifier per room id, in the same way as chat().
MeetingRoomNotifier* AppContainer::meetingRoom(const QString& roomId)
{
    if (MeetingRoomNotifier* existing = m_meetingRooms.value(roomId))
        return existing;
    MeetingRoomDependencies deps;
    deps.api = meetingApi();
    deps.hub = signalR();
    deps.hubCalls = MeetingHubCalls::of(signalR());
    deps.lastError = meetingLastError();
    // Fetches the list at the time of the call, creating it if no one has yet.
    deps.reloadMeetingList = [this] { meetingList()->load(); };
    auto* room = new MeetingRoomNotifier(roomId, std::move(deps));
    m_meetingRooms.insert(roomId, room);
    return room;
}

void AppContainer::attachLoginForm(LoginForm* form)
{
    form->attach(api(), auth(), m_origin.get());
    connect(form, &LoginForm::message, messages(), &ShortMessages::show);
}

void AppContainer::attachRegisterForm(RegisterForm* form)
{
    form->attach(api(), auth());
    ThemeNotifier* t = theme();
    // Applied once now and again on each theme change. The form is the context of the connection,
    // so the captured form pointer is not used after the form is gone.
    auto colors = [form, t] { form->setColors(t->error(), t->primary()); };
    colors();
    connect(t, &ThemeNotifier::changed, form, colors);
    connect(form, &RegisterForm::message, messages(), &ShortMessages::show);
    connect(form, &RegisterForm::successDialogRequested, this, &AppContainer::registrationSucceeded);
}

void AppContainer::attachForgotPasswordForm(ForgotPasswordForm* form)
{
    form->attach(api());
    connect(form, &ForgotPasswordForm::message, messages(), &ShortMessages::show);
}

void AppContainer::attachShellState(MainShellState* shell)
{
    // The shell gets plain callbacks, so it can ask for reloads without knowing the holders behind
    // them. The overview is looked up at each call.
    shell->reloadArchiveOverview = [this] { archiveOverview()->load(); };
    shell->reloadTodoAuthMode = [this] {
        // A holder made now loads by itself.
        if (m_todoSettings)
            m_todoSettings->load();
        else
            todoSettings();
    };
    m_shownShells.insert(shell);
    startShellHolders();
    // A tab requested before a shell existed waits in m_pendingTab, where a negative value means
    // none. Resetting it gives the request to the first shell that attaches, not to later ones.
    if (m_pendingTab >= 0) {
        shell->selectTab(m_pendingTab);
        m_pendingTab = -1;
    }
    // By the time destroyed is sent, the MainShellState part of the object no longer exists, so
    // the pointer serves only as a key in the set. The shell holders stop when the last shell has
    // gone.
    connect(shell, &QObject::destroyed, this, [this, shell] {
        m_shownShells.remove(shell);
        if (m_shownShells.isEmpty())
            stopShellHolders();
    });
}

FileDialogHost* AppContainer::fileDialogHost()
{
    if (!m_fileDialogHost) {
        m_fileDialogHost = new FileDialogHost();
        // The reason for a failed dialog is shown as an error for four seconds. The accessor
        // messages() runs only when that happens.
        connect(m_fileDialogHost, &FileDialogHost::failed, this, [this](const QString& reason) {
            messages()->showError(QStringLiteral("无法打开文件选择窗口: ") + reason, 4000);
        });
    }
    return m_fileDialogHost;
}

FilePicker* AppContainer::filePicker()
{
    if (m_overrides.filePicker)
        return m_overrides.filePicker;
    // The default picker needs the dialog host, so this call creates the host as well; an override
    // avoids both.
    if (!m_filePicker)
        m_filePicker = FilePicker::createDefault(fileDialogHost());
    return m_filePicker.get();
}

Clipboard* AppContainer::clipboard()
{
    if (m_overrides.clipboard)
        return m_overrides.clipboard;
    if (!m_clipboard)
        m_clipboard = Clipboard::createDefault();
    return m_clipboard.get();
}

ComposerDrafts* AppContainer::composerDrafts()
{
    if (m_composerDrafts)
        return m_composerDrafts;
    auth(); // sign-out forgets the drafts
    // Run by the drafts holder to get a composer's dependencies. The captured REST client outlives
    // the drafts, which the destructor deletes first.
    m_composerDrafts = new ComposerDrafts([this](const QString& agentId) {
        ComposerDependencies deps;
        deps.chat = chat(agentId);
        ApiService* rest = api();
        deps.upload = [rest](UploadFile file, std::function<void(double)> onProgress) {
            return rest->uploadFileWithProgress(std::move(file), std::move(onProgress));
        };
        deps.picker = filePicker();
        deps.clipboard = clipboard();
        return deps;
    });
    // Every composer announced by this signal gets its own link to the short messages, as an error
    // or a plain text by its flag. The connection is made before the holder is returned, so no
    // caller can create a composer ahead of it.
    connect(m_composerDrafts, &ComposerDrafts::created, this, [this](ComposerState* composer) {
        connect(composer, &ComposerState::message, messages(), [this](const QString& text, int ms, bool isError) {
            if (isError)
                messages()->showError(text, ms);
            else
                messages()->show(text, ms);
        });
    });
    return m_composerDrafts;
}

// Gathers the shared objects for one agent's screen. All dependencies must be filled in before
// attach(), which takes them by move; afterwards deps is spent.
void AppContainer::attachChatScreen(ChatScreenState* screen, const QString& agentId)
{
    ChatScreenDependencies deps;
    deps.chat = chat(agentId);
    deps.agents = agents();
    deps.agentStatus = agentStatus();
    deps.notifications = notifications();
    SignalRService* hub = signalR();
    // The header tells the link of the hub that carries the session (another session, as given to
    // screen tests, leaves this hub unconnected: nothing to tell).
    if (!m_overrides.hub)
        deps.hub = hub;
    // Edits and recalls go to the hub from signalR(), even when an override carries the session.
    deps.editMessage = [hub](QString id, QString content, int type) { return hub->editMessage(id, content, type); };
    deps.recallMessage = [hub](QString id) { return hub->recallMessage(id); };
    ApiService* rest = api();
    // Read at each call, so the screen does not keep an outdated origin.
    deps.origin = [rest] { return rest->origin(); };
    deps.attachmentActions = attachmentActions();
    screen->attach(agentId, std::move(deps));
    connect(screen, &ChatScreenState::message, messages(), &ShortMessages::show);
}

} // namespace lv
